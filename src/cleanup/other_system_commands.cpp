// Two cleanup actions that need another desktop system's libraries: their arguments are read
// like any command's, and then they answer their fixed sentence.
#include "cleanup/cleanup_commands.h"

namespace sorvane::cleanup {

Work decode_photo_copies(const ArgReader& args) {
  (void)args.required<std::string>("folder");
  (void)args.required<bool>("preview");
  (void)args.required<uint8_t>("quality");
  (void)args.optional<uint64_t>("position");
  return [](CommandContext&) { return Answer::fail("Photo copies are available on macOS."); };
}

Work decode_trash_backup(const ArgReader& args) {
  (void)args.required<std::string>("path");
  (void)args.required<std::string>("ticket");
  return [](CommandContext&) { return Answer::fail("Backup Trash is available on Mac."); };
}

}  // namespace sorvane::cleanup
