// Windows has no mount namespace of a process's own, and a volume mounted on a folder needs a
// second volume and administrator rights, which Wine has neither of: the mount tests skip there.
#include "support/private_mounts.h"

namespace sorvane::testing {

bool enter_private_mount_namespace(std::string& why) {
  why = "no private mounts on Windows: a volume mounted on a folder needs a second volume, which Wine has not";
  return false;
}

TestMount TestMount::tmpfs(const std::string& target) {
  TestMount mount(target);
  mount.why_ = "no private mounts on Windows";
  return mount;
}

TestMount TestMount::bind(const std::string&, const std::string& target) { return tmpfs(target); }

TestMount::TestMount(TestMount&& other) noexcept
    : target_(std::move(other.target_)), ok_(other.ok_), why_(std::move(other.why_)) {
  other.ok_ = false;
}

TestMount::~TestMount() = default;

}  // namespace sorvane::testing
