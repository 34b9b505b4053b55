#pragma once
// Minidumps made by the program's own writer for the tests, the fuzzers' seed corpus and the
// minidump benchmark: a small crash with frames in and out of its modules, and dumps turned
// hostile, whose module records all point at one shared record (its name, or its CodeView record)
// that lies once at the end of the file; a reader that copies the record per module turns a few
// megabytes into gigabytes. Header-only, since the fuzz build has no test library.
#include <cstdint>
#include <cstring>
#include <string>

#include "crash_reporting/minidump_format.h"
#include "crash_reporting/minidump_writer.h"

namespace sorvane::testing {

namespace crash_dump {

inline constexpr uint64_t stack_start = 0x7ffd0000;
inline constexpr uint64_t app_base = 0x400000, libc_base = 0x7f0000000000;

inline void put64(std::string& stack, uint64_t address, uint64_t value) {
  std::memcpy(stack.data() + (address - stack_start), &value, 8);
}

// A crash in the application, called from libc, called from the application through a frame
// with a frame pointer, and once more from a frame without one (found by the scan).
inline crash_reporting::MinidumpContents fixture() {
  crash_reporting::MinidumpContents c;
  crash_reporting::DumpedThread other;
  other.id = 7;
  other.rip = app_base + 0x50;
  c.threads.push_back(other);
  crash_reporting::DumpedThread t;
  t.id = 42;
  t.rip = app_base + 0x1000;
  t.gp[4] = stack_start;         // rsp
  t.gp[5] = stack_start + 0x10;  // rbp
  t.stack_start = stack_start;
  t.stack.assign(0x200, '\0');
  put64(t.stack, stack_start + 0x10, stack_start + 0x40);
  put64(t.stack, stack_start + 0x18, libc_base + 0x1234);
  put64(t.stack, stack_start + 0x40, 0);
  put64(t.stack, stack_start + 0x48, app_base + 0x2000);
  put64(t.stack, stack_start + 0x60, app_base + 0x3000);
  c.threads.push_back(t);
  c.modules = {
      {"/home/alice/apps/sorvane", app_base, 0x10000,
       std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14", 20)},
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", libc_base, 0x100000, "\xaa\xbb\xcc\xdd"},
      {"/opt/tools/no-id.so", 0x500000, 0x1000, ""},
  };
  c.exception = crash_reporting::DumpedException{42, 11, 1, 0};
  return c;
}

}  // namespace crash_dump

enum class SharedRecord {
  name,          // the module's file name (a MINIDUMP_STRING)
  elf_build_id,  // a CodeView record with an ELF build id
  pdb70,         // a CodeView record with a PDB 7.0 identity and file name
};

namespace hostile_minidump_detail {

inline uint32_t get32(const std::string& bytes, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

inline void set32(std::string& bytes, std::size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

// The file offset of the module list's first record (the writer puts no padding after the count).
inline std::size_t first_module_record(const std::string& dump) {
  using namespace crash_reporting;
  const uint32_t count = get32(dump, 8);
  const uint32_t directory = get32(dump, 12);
  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = directory + std::size_t{i} * minidump::directory_entry_size;
    if (get32(dump, entry) == minidump::module_list) return get32(dump, entry + 8) + 4;
  }
  return 0;
}

inline std::string record_bytes(SharedRecord what, std::size_t bytes) {
  using namespace crash_reporting;
  std::string record;
  auto put32 = [&](uint32_t v) { record.append(reinterpret_cast<const char*>(&v), 4); };
  switch (what) {
    case SharedRecord::name:  // UTF-16 "AAAA…", its byte length first, a terminating zero last
      put32(static_cast<uint32_t>(bytes & ~std::size_t{1}));
      for (std::size_t i = 0; i + 1 < bytes; i += 2) record.append("A\0", 2);
      record.append("\0\0", 2);
      break;
    case SharedRecord::elf_build_id:
      put32(minidump::cv_elf);
      record.append(bytes, '\x5a');
      break;
    case SharedRecord::pdb70:  // signature, GUID, age, then a file name without its ending zero
      put32(minidump::cv_pdb70);
      record.append(20, '\x11');
      record.append(bytes, 'p');
      break;
  }
  return record;
}

}  // namespace hostile_minidump_detail

// The contents of a small crash: one thread whose instruction lies in the first of `modules`
// modules of 4 KiB each, every module named "m" and without a CodeView record.
inline crash_reporting::MinidumpContents crash_with_modules(std::size_t modules) {
  crash_reporting::MinidumpContents c;
  crash_reporting::DumpedThread t;
  t.id = 1;
  t.rip = 0x400010;
  t.gp[4] = 0x7ffd0000;  // rsp
  t.stack_start = 0x7ffd0000;
  t.stack.assign(0x100, '\0');
  c.threads.push_back(t);
  for (std::size_t i = 0; i < modules; ++i) c.modules.push_back({"m", 0x400000 + 0x1000 * uint64_t{i}, 0x1000, ""});
  c.exception = crash_reporting::DumpedException{1, 11, 1, 0};
  return c;
}

// A dump of `modules` modules that all point at one record of about `bytes` bytes.
inline std::string shared_record_dump(SharedRecord what, std::size_t modules, std::size_t bytes) {
  using namespace hostile_minidump_detail;
  std::string dump = crash_reporting::write_minidump(crash_with_modules(modules));
  const std::size_t first = first_module_record(dump);
  while (dump.size() % 8) dump += '\0';
  const auto at = static_cast<uint32_t>(dump.size());
  const std::string record = record_bytes(what, bytes);
  dump += record;
  for (std::size_t i = 0; i < modules; ++i) {
    const std::size_t m = first + i * crash_reporting::minidump::module_size;
    if (what == SharedRecord::name) {
      set32(dump, m + 20, at);
    } else {
      set32(dump, m + 76, static_cast<uint32_t>(record.size()));
      set32(dump, m + 80, at);
    }
  }
  return dump;
}

}  // namespace sorvane::testing
