#pragma once
// File identity and the guarded opener: every byte the duplicate finding reads comes through
// open_entry, and handle_identity proves afterwards that those bytes belong to an unchanged file.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/metadata.h"

namespace sorvane::platform {

// Who a file is and which version of it: volume serial, file index, last-write time (FILETIME
// ticks). operator== is "equal identity"; same_file() ignores the time (hard links, self-pairs).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file_index = 0;
  uint64_t modified = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  bool same_file(const FileIdentity& o) const { return volume == o.volume && file_index == o.file_index; }
};

// An open read handle with the identity taken from it. The holder closes it (on destruction).
struct OpenedEntry {
  FileHandle handle;
  FileIdentity identity;
};

// Opens `path` for reading only while it is still a plain local file of `expected_length`: an
// absolute path without "..", no link or placeholder among its ancestors or as itself, not a
// folder, FIFO or device. The open itself can neither follow a link swapped into the path nor
// block. nullopt on any refusal (the reason is not reported). `fs` answers the metadata reads.
// Stateless; any thread.
std::optional<OpenedEntry> open_entry(const std::string& path, uint64_t expected_length,
                                      FileSystem& fs = native_file_system());

// The identity of an open handle, read afresh; nullopt unless it still shows a plain file of
// `expected_length` with a non-zero file index that is still linked into a folder.
std::optional<FileIdentity> handle_identity(const FileHandle& handle, uint64_t expected_length);

}  // namespace sorvane::platform
