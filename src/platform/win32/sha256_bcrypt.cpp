// SHA-256 from the system's CNG provider.
#include <windows.h>
// After windows.h: bcrypt.h needs its types.
#include <bcrypt.h>

#include <new>
#include <vector>

#include "platform/sha256.h"

namespace sorvane::platform {
namespace {

// The provider is opened once for the process; hash objects made from it are independent.
BCRYPT_ALG_HANDLE sha256_provider() {
  // Set up once, even with several threads arriving together. A failed opening is remembered as
  // null, so later calls throw as well without trying again.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return BCRYPT_ALG_HANDLE{};
    return h;
  }();
  if (provider == nullptr) throw std::bad_alloc();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Working memory that the hash object uses for as long as it exists. It must not be resized or
  // freed before the hash is destroyed, which is why the destructor destroys the hash first.
  std::vector<unsigned char> object;
};

Sha256::Sha256() : state_(new State) {
  DWORD size = 0;
  ULONG written = 0;
  if (BCryptGetProperty(sha256_provider(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof size, &written,
                        0) != 0) {
    // A constructor that throws gets no destructor call, so the state is freed by hand here.
    delete state_;
    throw std::bad_alloc();
  }
  state_->object.resize(size);
  reset();
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  delete state_;
}

void Sha256::reset() {
  // The old hash goes before the new one is made, because both use the same buffer. Clearing the
  // pointer keeps the destructor from destroying it a second time if creation fails.
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  if (BCryptCreateHash(sha256_provider(), &state_->hash, state_->object.data(),
                       static_cast<ULONG>(state_->object.size()), nullptr, 0, 0) != 0)
    throw std::bad_alloc();
}

void Sha256::update(const void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  // The length parameter is 32 bits wide, so larger input goes in pieces: 2.5 GiB is hashed as 1,
  // 1 and 0.5 GiB, with the same digest as one piece. Empty input makes no call.
  while (size > 0) {
    const ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    BCryptHashData(state_->hash, bytes, chunk, 0);
    bytes += chunk;
    size -= chunk;
  }
}

// Ends the current hash; reset() must be called before this object can hash anything else.
Sha256Digest Sha256::finish() {
  Sha256Digest d{};
  BCryptFinishHash(state_->hash, d.data(), static_cast<ULONG>(d.size()), 0);
  return d;
}

Sha256Digest sha256(std::string_view data) {
  Sha256 sha;
  sha.update(data.data(), data.size());
  return sha.finish();
}

}  // namespace sorvane::platform
