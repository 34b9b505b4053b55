#pragma once
// category_groups: the storage shortcuts of one category of the current scan.
#include "main/dispatch.h"

namespace sorvane::shortcuts {

Work decode_category_groups(const ArgReader&);

}  // namespace sorvane::shortcuts
