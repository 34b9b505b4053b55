#pragma once
// SHA-256 from the system's cryptography library.
#include <array>
#include <cstddef>
#include <string_view>

namespace sorvane::platform {

using Sha256Digest = std::array<unsigned char, 32>;

// One SHA-256 context, reset for each input, so a whole search allocates it once. Not copyable;
// one thread at a time. Throws std::runtime_error when the library cannot be loaded (the first
// context loads it) and std::bad_alloc when it cannot make a context.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void reset();
  void update(const void* data, std::size_t size);
  Sha256Digest finish();

 private:
  struct State;
  State* state_;
};

// The digest of `data` in one call.
Sha256Digest sha256(std::string_view data);

}  // namespace sorvane::platform
