#pragma once
// Builds a minidump in the published format from what was read of a crashed process.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crash_reporting/minidump_format.h"

namespace sorvane::crash_reporting {

struct DumpedThread {
  uint32_t id = 0;
  // rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8 … r15: the order of the x86-64 context.
  std::array<uint64_t, 16> gp{};
  uint64_t rip = 0;
  uint64_t stack_start = 0;
  std::string stack;  // the bytes from stack_start upward
};

struct DumpedModule {
  std::string path;
  uint64_t base = 0;
  uint64_t size = 0;
  std::string build_id;  // raw bytes; empty: no CodeView record
};

struct DumpedException {
  uint32_t thread_id = 0;
  uint32_t code = 0;   // the signal number on Linux
  uint32_t flags = 0;  // the signal's si_code
  uint64_t address = 0;
};

struct MinidumpContents {
  uint16_t processor = minidump::processor_amd64;
  uint32_t platform = minidump::platform_linux;
  std::vector<DumpedThread> threads;
  std::vector<DumpedModule> modules;
  std::optional<DumpedException> exception;
  // Streams added as they are, after the others (any type, duplicates allowed).
  std::vector<std::pair<uint32_t, std::string>> raw_streams;
};

// The dump's bytes; `big_endian` writes every field byte-swapped (signature "PMDM"). Pure.
std::string write_minidump(const MinidumpContents& contents, bool big_endian = false);

}  // namespace sorvane::crash_reporting
