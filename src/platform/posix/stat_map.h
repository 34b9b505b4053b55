#pragma once
// Internal to the POSIX layer: the statx → Metadata mapping shared by path and handle reads.
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/metadata.h"

namespace sorvane::platform::posix {

// With `walk` fields, only those a walk looks at (metadata.h).
Metadata metadata_from_statx(const struct statx& st, ListingFields fields = ListingFields::all);
// What a walk reads of a link, from its listing alone: the link bits and its file index.
Metadata listed_link(uint64_t file_index);
// statx relative to `dirfd`, never following a final link; `extra_flags` may add AT_EMPTY_PATH.
// `fields` says what the caller looks at; the kernel is asked for that only.
Result<Metadata> stat_at(int dirfd, const char* path, int extra_flags, ListingFields fields = ListingFields::all);

}  // namespace sorvane::platform::posix
