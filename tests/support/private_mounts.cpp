/*
 * Gives the process its own mount namespace and ties each mount to an object's life. Enter the
 * namespace first, since the mounting functions do not check for it. Failures are kept as text,
 * and a destructor unmounts only what was mounted.
 */
#include "support/private_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace sorvane::testing {

bool enter_private_mount_namespace(std::string& why) {
  if (unshare(CLONE_NEWNS) != 0) {
    why = std::string("no private mount namespace here: ") + std::strerror(errno);
    return false;
  }
  // Without this, mounts made here would propagate back to the machine's namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("cannot make the mounts private: ") + std::strerror(errno);
    return false;
  }
  return true;
}

TestMount TestMount::tmpfs(const std::string& target) {
  TestMount m(target);
  m.ok_ = mount("tmpfs", target.c_str(), "tmpfs", 0, "size=16m") == 0;
  if (!m.ok_) m.why_ = std::string("cannot mount tmpfs: ") + std::strerror(errno);
  return m;
}

TestMount TestMount::bind(const std::string& source, const std::string& target) {
  TestMount m(target);
  m.ok_ = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  if (!m.ok_) m.why_ = std::string("cannot bind-mount: ") + std::strerror(errno);
  return m;
}

TestMount::TestMount(TestMount&& other) noexcept
    : target_(std::move(other.target_)), ok_(other.ok_), why_(std::move(other.why_)) {
  // Ownership of the mount has moved, so the old object's destructor must leave it alone.
  other.ok_ = false;
}

TestMount::~TestMount() {
  // A detached unmount succeeds even while files on the mount are open.
  if (ok_) umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace sorvane::testing
