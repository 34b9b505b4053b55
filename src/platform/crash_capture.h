#pragma once
// Native crash capture: fatal-signal handlers that hand a crash to a reporter child (this same
// executable), and what that child needs to read the stopped process.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace sorvane::platform {

// The name of the variable that marks the reporter child; set only in the child's environment.
inline constexpr const char* reporter_marker_variable = "_SENTRY_CRASH_REPORTER_SERVER";

// What the crashed process tells the reporter child: fixed-size and written from a signal
// handler, so plain data only.
struct CrashMessage {
  uint32_t magic = 0x53435231;  // "SCR1"
  int32_t thread_id = 0;
  int32_t signal = 0;
  int32_t code = 0;
  uint64_t fault_address = 0;
  // rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8 … r15 at the fault, and rip.
  uint64_t gp[16] = {};
  uint64_t rip = 0;
};

// A stopped thread's registers, in the order of CrashMessage::gp.
struct ThreadRegisters {
  int id = 0;
  std::array<uint64_t, 16> gp{};
  uint64_t rip = 0;
};

// Starts the reporter child (this executable, with the marker in its environment and its end of
// a socket as descriptor 3) and installs the fatal-signal handlers on an alternate stack. The
// child's process id, or -1 when it could not be started (nothing is installed then).
// Main thread, once.
int start_crash_capture();

// True in the reporter child.
bool is_reporter_child();

// The child's side of the socket. `crash`: `message` holds the next crash; `parent_ended`: the
// parent closed its end; `failed`: the socket broke mid-message. Blocking.
enum class CrashWait { crash, parent_ended, failed };
CrashWait wait_for_crash(CrashMessage& message);
// Tells the crashed process that its dump is written, so it may end; a parent that is gone is fine.
void confirm_dump_written();
// The process id of the crashed process, the child's parent.
int parent_process_id();

// Stops every thread of process `pid` while it lives, so its stacks and maps agree; the threads
// go on (and the crashed process dies) when it is destroyed. Needs the right to trace `pid`.
class ProcessFreeze {
 public:
  explicit ProcessFreeze(int pid);
  ~ProcessFreeze();
  ProcessFreeze(const ProcessFreeze&) = delete;
  ProcessFreeze& operator=(const ProcessFreeze&) = delete;
  // Every stopped thread's registers (the crashed one's are those of its signal handler).
  const std::vector<ThreadRegisters>& registers() const { return registers_; }

 private:
  std::vector<int> stopped_;
  std::vector<ThreadRegisters> registers_;
};

// `size` bytes of `pid`'s memory at `address` (fewer when part of it is unmapped).
std::string read_process_memory(int pid, uint64_t address, std::size_t size);
// The text of `pid`'s memory map listing (start-end perms offset dev inode path); empty when
// it cannot be read.
std::string read_process_maps(int pid);

// A file of the temporary folder that write_private_temp_file wrote: held under an exclusive
// lock while this lives, so that no other process takes it for a leftover, and removed when this
// is destroyed.
class PrivateTempFile {
 public:
  PrivateTempFile(std::string path, FileHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}
  PrivateTempFile(PrivateTempFile&&) noexcept = default;
  PrivateTempFile& operator=(PrivateTempFile&&) = delete;
  ~PrivateTempFile();
  const std::string& path() const { return path_; }
  // The open file, under this owner's lock.
  const FileHandle& handle() const { return handle_; }

 private:
  std::string path_;
  FileHandle handle_;  // invalid once moved from
};

// Writes `bytes` to a new file only this user can read in the temporary folder ($TMPDIR when it
// is an absolute path, else /tmp), named "sorvane-crash-", six letters or digits and `suffix`;
// nullopt when it could not be written whole (nothing is left then).
std::optional<PrivateTempFile> write_private_temp_file(const std::string& bytes, const std::string& suffix);

// Removes the files of that temporary folder named as write_private_temp_file names them with
// `suffix` that a writer killed before removing them left: only plain files of this user with no
// other name, that no live writer holds (another instance's reporter may be at work) and that
// were last written at least `older_than` ago. Errors of single files are passed over.
void remove_left_private_temp_files(const std::string& suffix, std::chrono::seconds older_than);

}  // namespace sorvane::platform
