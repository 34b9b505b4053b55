#pragma once
// The organize commands as the dispatcher's table names them.
#include "organize/destination.h"
#include "organize/plan_check.h"
#include "organize/preview_items.h"
#include "organize/session.h"
