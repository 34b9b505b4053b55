#include "inspect/inspect_commands.h"

#include "inspect/file_detail.h"
#include "inspect/verify.h"
#include "platform/reveal.h"
#include "runtime/pools.h"
#include "scan/current_scan.h"

namespace sorvane::inspect {
namespace {

Answer from_blocking(platform::Result<Answer> done) {
  if (!done) return Answer::fail(done.error().text);
  return std::move(done).value();
}

// The check holds the item list; the file is read only after the lock is let go.
Answer file_detail(scan::CurrentScan& scan, const std::string& path) {
  platform::Result<platform::Metadata> checked = [&] {
    auto items = scan.items.read();
    return verify_scanned_file(path, *items);
  }();
  if (!checked) return Answer::fail(checked.error().text);
  return Answer::ok(to_json(file_preview(path, *checked)));
}

// The root is copied and let go before the item list is taken; the file manager is asked with
// no lock held.
Answer reveal_file(scan::CurrentScan& scan, const std::string& path) {
  const auto root = scan.current_root();
  if (!root) return Answer::fail(no_scan_text);
  platform::Result<void> checked = [&] {
    auto items = scan.items.read();
    return verify_scanned_folder(path, *root, *items);
  }();
  if (!checked) return Answer::fail(checked.error().text);
  if (!platform::show_in_file_manager(path)) return Answer::fail(reveal_failed_text);
  return Answer::ok();
}

}  // namespace

Work decode_file_detail(const ArgReader& args, scan::CurrentScan& scan) {
  return [path = args.required<std::string>("path"), &scan](CommandContext&) {
    return from_blocking(run_blocking([&] { return file_detail(scan, path); }));
  };
}

Work decode_reveal_file(const ArgReader& args, scan::CurrentScan& scan) {
  return [path = args.required<std::string>("path"), &scan](CommandContext&) {
    return from_blocking(run_blocking([&] { return reveal_file(scan, path); }));
  };
}

Work decode_app_icons(const ArgReader&) {
  return [](CommandContext&) { return Answer::ok(Json::object()); };
}

CommandRows commands(scan::CurrentScan& scan) {
  using enum Run;
  return {
      {"file_detail", task, [&scan](const ArgReader& args) { return decode_file_detail(args, scan); }},
      {"reveal_file", task, [&scan](const ArgReader& args) { return decode_reveal_file(args, scan); }},
      {"app_icons", task, decode_app_icons},
  };
}

}  // namespace sorvane::inspect
