// Placeholder until the category rules are written: every file is "Other".
#include "scan/category.h"

namespace sorvane::scan {

Category storage_category(std::string_view, char) { return Category::other; }

}  // namespace sorvane::scan
