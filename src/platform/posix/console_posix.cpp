/*
 * Passes whole buffers to the standard streams; with SIGPIPE ignored, writing to a closed pipe
 * gives an error instead of ending the process.
 */
#include <signal.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/posix/write_all.h"

namespace sorvane::platform {

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

Result<void> write_standard_output(std::string_view data) { return posix::write_all(STDOUT_FILENO, data); }

void write_standard_error(std::string_view data) { (void)posix::write_all(STDERR_FILENO, data); }

}  // namespace sorvane::platform
