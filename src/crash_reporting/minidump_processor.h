#pragma once
// Works a read minidump out without symbols: the crashing thread's frames (frame pointers, with a
// bounded stack scan where they fail), the loaded modules and the crash reason.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crash_reporting/minidump_reader.h"

namespace sorvane::crash_reporting {

struct DumpModule {
  std::string path;
  uint64_t base = 0;
  uint64_t size = 0;
  std::string code_id;     // empty when the dump names none
  std::string debug_id;    // empty when the module has no debug identifier
  std::string debug_file;  // empty when it names none
  bool contains(uint64_t address) const { return address >= base && address - base < size; }
};

struct DumpFrame {
  uint64_t instruction = 0;
  std::optional<std::size_t> module;  // index into ProcessState::modules
};

struct DumpThread {
  uint32_t id = 0;
  // Innermost first. Only the crashing thread is walked: a crafted dump with many threads must
  // not cost a walk each, and the event uses no other thread's frames.
  std::vector<DumpFrame> frames;
};

struct ProcessState {
  std::optional<std::size_t> crashing_thread;  // index into threads
  std::vector<DumpThread> threads;
  std::vector<DumpModule> modules;
  std::optional<std::string> crash_reason;  // only when the dump has an exception record
};

inline constexpr std::size_t max_walked_frames = 256;
inline constexpr std::size_t max_scanned_words = 128;  // per frame, when frame pointers fail

// nullopt when the dump has no usable thread list, or when its modules' names and CodeView
// records add up to more than the file's size (module records that share one record). Pure.
std::optional<ProcessState> process_dump(const MinidumpReader& dump);

// The name of an exception code: Windows codes by their EXCEPTION_ name (an access violation with
// its kind of access), Linux signals by name and code. `information0` is the first parameter.
std::string crash_reason_name(uint32_t platform, uint32_t code, uint32_t flags, uint64_t information0);

}  // namespace sorvane::crash_reporting
