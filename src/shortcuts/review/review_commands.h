#pragma once
// backup_review: the device backups of the current scan judged as restore points.
#include "main/dispatch.h"

namespace sorvane::shortcuts {

Work decode_backup_review(const ArgReader&);

}  // namespace sorvane::shortcuts
