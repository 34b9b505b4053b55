#include "inspect/inspect_commands.h"

#include "inspect/file_detail.h"
#include "inspect/verify.h"
#include "main/runtime.h"
#include "platform/reveal.h"
#include "scan/current_scan.h"

namespace sorvane::inspect {
namespace {

Answer from_blocking(platform::Result<Answer> done) {
  if (!done) return Answer::fail(done.error().text);
  return std::move(done).value();
}

// The check holds SCAN_ITEMS; the file is read only after the lock is let go.
Answer file_detail(const std::string& path) {
  platform::Result<platform::Metadata> checked = [&] {
    auto items = scan::SCAN_ITEMS.lock();
    return verify_scanned_file(path, *items);
  }();
  if (!checked) return Answer::fail(checked.error().text);
  return Answer::ok(to_json(file_preview(path, *checked)));
}

// SCAN_ROOT is copied and let go before SCAN_ITEMS is taken; the file manager is asked with no
// lock held.
Answer reveal_file(const std::string& path) {
  const auto root = scan::current_root();
  if (!root) return Answer::fail(no_scan_text);
  platform::Result<void> checked = [&] {
    auto items = scan::SCAN_ITEMS.lock();
    return verify_scanned_folder(path, *root, *items);
  }();
  if (!checked) return Answer::fail(checked.error().text);
  if (!platform::show_in_file_manager(path)) return Answer::fail(reveal_failed_text);
  return Answer::ok();
}

}  // namespace

Work decode_file_detail(const ArgReader& args) {
  return [path = args.required<std::string>("path")](CommandContext&) {
    return from_blocking(run_blocking([&] { return file_detail(path); }));
  };
}

Work decode_reveal_file(const ArgReader& args) {
  return [path = args.required<std::string>("path")](CommandContext&) {
    return from_blocking(run_blocking([&] { return reveal_file(path); }));
  };
}

Work decode_app_icons(const ArgReader&) {
  return [](CommandContext&) { return Answer::ok(Json::object()); };
}

}  // namespace sorvane::inspect
