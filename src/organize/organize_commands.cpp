/*
 * Builds the dispatch table for the organize commands. Each row joins a command name and a run
 * kind to a decoder, which reads the arguments and returns the work to run; the rows share one
 * session slot, captured by reference.
 */
#include "organize/organize_commands.h"

namespace sorvane::organize {

CommandRows commands(OrganizeSessionSlot& slot) {
  using enum Run;
  return {
      {"organize_folder", long_op, [&slot](const ArgReader& args) { return decode_organize_folder(args, slot); }},
      {"organize_destination", task,
       [&slot](const ArgReader& args) { return decode_organize_destination(args, slot); }},
      {"organize_folders", task, [&slot](const ArgReader& args) { return decode_organize_folders(args, slot); }},
      {"organize_thumbnails", task, [&slot](const ArgReader& args) { return decode_organize_thumbnails(args, slot); }},
      {"organize_detail", task, [&slot](const ArgReader& args) { return decode_organize_detail(args, slot); }},
      {"check_organization", task, [&slot](const ArgReader& args) { return decode_check_organization(args, slot); }},
  };
}

}  // namespace sorvane::organize
