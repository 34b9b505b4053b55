#include "contacts/contacts_commands.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "runtime/pools.h"

namespace sorvane::contacts {
namespace {

// The card goes to a new file next to its place and is moved there only if nothing of that name
// exists; on any failure the temporary file is removed (TempFile's destructor) and nothing else
// in the folder changes.
bool write_new_file(const std::string& path, const std::string& data) {
  const std::string folder = platform::parent_path(path);
  if (folder.empty()) return false;
  auto temp = platform::TempFile::create_in(folder, "tmp");
  if (!temp) return false;
  if (!temp->handle().write_all(data)) return false;
  return static_cast<bool>(temp->commit_no_replace(path));
}

Answer save_contact(const std::string& data, platform::Dialogs& dialogs) {
  if (!is_valid_vcard(data)) return Answer::fail(invalid_card_text);
  platform::SaveDialogOptions options;
  options.default_name = "Merged contact.vcf";
  options.filter_name = "vCard";
  options.extensions = {"vcf"};
  const auto chosen = dialogs.save_file(options);
  if (!chosen) return Answer::ok(false);
  if (!has_vcf_extension(*chosen)) return Answer::fail(wrong_extension_text);
  auto saved = run_blocking([&] { return write_new_file(*chosen, data); });
  if (!saved) return Answer::fail(saved.error().text);
  if (!*saved) return Answer::fail(save_failed_text);
  return Answer::ok(true);
}

}  // namespace

Work decode_select_contacts(const ArgReader& args) {
  args.required<std::vector<std::string>>("tokens");
  return [](CommandContext&) { return Answer::fail(contacts_text); };
}

Work decode_save_contact(const ArgReader& args) {
  return [data = args.required<std::string>("data")](CommandContext& context) {
    return save_contact(data, context.dialogs);
  };
}

CommandRows commands() {
  using enum Run;
  return {
      {"select_contacts", task, decode_select_contacts},
      {"save_contact", task, decode_save_contact},
  };
}

}  // namespace sorvane::contacts
