#pragma once
// What the crashed process tells the reporter child over their socket: fixed-size and written
// from a signal handler, so plain data only.
#include <sys/types.h>

#include <cstdint>

namespace sorvane::crash_reporting {

// The descriptor number of the child's end of the socket, also the marker variable's value.
inline constexpr int reporter_socket_fd = 3;

struct CrashMessage {
  uint32_t magic = 0x53435231;  // "SCR1"
  pid_t thread_id = 0;
  int32_t signal = 0;
  int32_t code = 0;
  uint64_t fault_address = 0;
  // rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8 … r15 at the fault, and rip.
  uint64_t gp[16] = {};
  uint64_t rip = 0;
};

// The child's one-byte answer once the dump is written; the crashed process may then end.
inline constexpr char dump_written = 'D';

}  // namespace sorvane::crash_reporting
