#pragma once
// Mounts made in a mount namespace of the test process's own, so a test can put file systems on
// folders of its fixture tree without touching the machine's mounts. Each test runs in a process
// of its own, so the namespace ends with it.
#include <string>

namespace sorvane::testing {

// Moves this process into a private mount namespace. False (with the reason) where the machine
// refuses one; tests then skip.
bool enter_private_mount_namespace(std::string& why);

// A tmpfs, or a bind mount of a folder, mounted on `target` for the object's life; unmounted
// (detached) when it ends, so declare it after the TempTree that holds `target`.
class TestMount {
 public:
  static TestMount tmpfs(const std::string& target);
  static TestMount bind(const std::string& source, const std::string& target);
  TestMount(TestMount&& other) noexcept;
  TestMount& operator=(TestMount&&) = delete;
  ~TestMount();

  // False when the mount failed; why() then holds the system's words.
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  explicit TestMount(std::string target) : target_(std::move(target)) {}
  std::string target_;
  bool ok_ = false;
  std::string why_;
};

}  // namespace sorvane::testing
