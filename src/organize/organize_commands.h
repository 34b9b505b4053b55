#pragma once
// The organize commands: organize_folder, organize_destination, organize_folders,
// organize_thumbnails, organize_detail and check_organization.
#include "organize/destination.h"
#include "organize/plan_check.h"
#include "organize/preview_items.h"
#include "organize/session.h"
#include "runtime/dispatch.h"

namespace sorvane::organize {

// The six rows, bound to `slot`, which must outlive the table.
CommandRows commands(OrganizeSessionSlot& slot);

}  // namespace sorvane::organize
