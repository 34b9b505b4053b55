#pragma once
// Reads a stopped process for its minidump: the crashing thread's stack, the mapped ELF modules
// with their build ids.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "crash_reporting/minidump_writer.h"
#include "crash_reporting/posix/crash_protocol.h"

namespace sorvane::crash_reporting {

struct Mapping {
  uint64_t start = 0, end = 0, offset = 0;
  bool executable = false;
  std::string path;  // empty for anonymous memory
};

// The lines of /proc/<pid>/maps as mappings. Pure.
std::vector<Mapping> parse_maps(const std::string& text);

// One module per file mapped from offset 0: from its first mapping to the end of its last.
std::vector<DumpedModule> modules_from_maps(const std::vector<Mapping>& maps);

// `size` bytes of `pid`'s memory at `address` (fewer when part of it is unmapped).
std::string read_process_memory(pid_t pid, uint64_t address, std::size_t size);

// The GNU build id of the ELF image mapped at `base` in `pid`; empty when there is none.
std::string read_build_id(pid_t pid, uint64_t base);

inline constexpr std::size_t max_stack_bytes = 256 * 1024;

// The dump contents of the crash in `message`: its thread with the registers of the fault and
// the stack from below the stack pointer to the top of its mapping, and every module.
MinidumpContents read_crashed_process(pid_t pid, const CrashMessage& message);

}  // namespace sorvane::crash_reporting
