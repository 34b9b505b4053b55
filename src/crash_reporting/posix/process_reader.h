#pragma once
// Reads a stopped process for its minidump: the crashing thread's stack, the mapped ELF modules
// with their build ids.
#include <sys/types.h>

#include <array>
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

inline constexpr std::size_t max_stack_bytes = 256 * 1024;       // of the crashing thread
inline constexpr std::size_t max_other_stack_bytes = 32 * 1024;  // of every other thread
inline constexpr std::size_t max_dumped_threads = 256;

// A stopped thread's registers, in the order of DumpedThread.
struct ThreadRegisters {
  pid_t id = 0;
  std::array<uint64_t, 16> gp{};
  uint64_t rip = 0;
};

// The dump contents of the crash in `message`: its thread with the registers of the fault, then
// `others`, each with its stack from below the stack pointer towards the top of its mapping,
// and every module. The process should be stopped while this reads it.
MinidumpContents read_crashed_process(pid_t pid, const CrashMessage& message,
                                      const std::vector<ThreadRegisters>& others);

}  // namespace sorvane::crash_reporting
