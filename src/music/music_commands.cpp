/*
 * Answers both music commands with fixed failure sentences, after checking the arguments of the
 * second.
 */
#include "music/music_commands.h"

namespace sorvane::music {

Work decode_music_library(const ArgReader&) {
  return [](CommandContext&) { return Answer::fail(library_text); };
}

Work decode_music_action(const ArgReader& args) {
  // The values are dropped; reading them in this order decides which bad argument is reported
  // first.
  args.required<std::string>("action");
  args.required<std::string>("token");
  args.optional<std::string>("keeper");
  args.required<bool>("replace");
  return [](CommandContext&) { return Answer::fail(action_text); };
}

CommandRows commands() {
  using enum Run;
  return {
      {"music_library", task, decode_music_library},
      {"music_action", task, decode_music_action},
  };
}

}  // namespace sorvane::music
