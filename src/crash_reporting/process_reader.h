#pragma once
// Reads a stopped process for its minidump, through the platform's process reads: the crashing thread's stack, the
// mapped ELF modules with their build ids.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "crash_reporting/minidump_writer.h"
#include "platform/crash_capture.h"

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

// The GNU build id of the ELF image mapped at `base` in `pid`; empty when there is none.
std::string read_build_id(int pid, uint64_t base);

inline constexpr std::size_t max_stack_bytes = 256 * 1024;       // of the crashing thread
inline constexpr std::size_t max_other_stack_bytes = 32 * 1024;  // of every other thread
inline constexpr std::size_t max_dumped_threads = 256;

// The dump contents of the crash in `message`: its thread with the registers of the fault, then
// `others`, each with its stack from below the stack pointer towards the top of its mapping,
// and every module. The process should be stopped while this reads it.
MinidumpContents read_crashed_process(int pid, const platform::CrashMessage& message,
                                      const std::vector<platform::ThreadRegisters>& others);

}  // namespace sorvane::crash_reporting
