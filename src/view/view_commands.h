#pragma once
// find_files and expand: the paged file list and the map of one folder.
#include "main/dispatch.h"

namespace sorvane::view {

Work decode_find_files(const ArgReader&);
Work decode_expand(const ArgReader&);

}  // namespace sorvane::view
