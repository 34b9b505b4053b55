#pragma once
// The music-library commands of another desktop system: argument checks and fixed sentences.
#include "runtime/dispatch.h"

namespace sorvane::music {

inline constexpr const char* library_text = "Choose a library export or compare downloaded music files.";
inline constexpr const char* action_text = "Requires Music on Mac.";

Work decode_music_library(const ArgReader&);
Work decode_music_action(const ArgReader&);

// The rows music_library, music_action.
CommandRows commands();

}  // namespace sorvane::music
