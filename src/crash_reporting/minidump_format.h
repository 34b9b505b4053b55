#pragma once
// Layout constants of the published minidump format, shared by the writer and the reader.
#include <cstdint>

namespace sorvane::crash_reporting::minidump {

inline constexpr uint32_t signature = 0x504D444D;  // "MDMP" read as a little-endian number
inline constexpr uint32_t version = 0xA793;
inline constexpr uint32_t header_size = 32;
inline constexpr uint32_t directory_entry_size = 12;

enum StreamType : uint32_t {
  thread_list = 3,
  module_list = 4,
  memory_list = 5,
  exception = 6,
  system_info = 7,
  last_published = 24,
};

inline constexpr uint32_t thread_size = 48;   // id, suspend, class, priority, teb, stack, context
inline constexpr uint32_t module_size = 108;  // base, size, checksum, stamp, name, version, cv, misc
inline constexpr uint32_t memory_descriptor_size = 16;
inline constexpr uint32_t exception_stream_size = 168;
inline constexpr uint32_t system_info_size = 56;

// The x86-64 thread context: 1232 bytes; offsets of the fields the stack walk reads.
inline constexpr uint32_t amd64_context_size = 1232;
inline constexpr uint32_t amd64_context_flags = 48;
inline constexpr uint32_t amd64_rax = 120;  // then rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8..r15
inline constexpr uint32_t amd64_rsp = 152;
inline constexpr uint32_t amd64_rbp = 160;
inline constexpr uint32_t amd64_rip = 248;
inline constexpr uint32_t amd64_context_all = 0x0010000B;  // AMD64 | control | integer | floating

inline constexpr uint16_t processor_amd64 = 9;
inline constexpr uint32_t platform_windows_nt = 2;
inline constexpr uint32_t platform_linux = 0x8201;

// CodeView records that name a module's debug identity.
inline constexpr uint32_t cv_pdb70 = 0x53445352;  // "RSDS"
inline constexpr uint32_t cv_elf = 0x4270454C;    // "LEpB" read little-endian: an ELF build id follows

}  // namespace sorvane::crash_reporting::minidump
