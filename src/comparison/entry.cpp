#include "comparison/entry.h"

#include <openssl/evp.h>

#include <cstring>
#include <new>

namespace sorvane::comparison {
namespace {

// Fetched once for the process: EVP_sha256() makes every init look the method up again in the
// provider store, under a lock that the readers of a search would all contend for.
const EVP_MD* sha256_method() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

std::optional<platform::OpenedEntry> open_entry(const scan::ScanItem& item, platform::FileSystem& fs) {
  if (item.summary) return std::nullopt;
  return platform::open_entry(item.path, item.logical, fs);
}

bool reopens_as(const scan::ScanItem& item, const platform::FileIdentity& expected) {
  auto again = open_entry(item);
  return again && again->identity == expected;
}

bool read_exactly(const platform::FileHandle& handle, void* buffer, std::size_t size) {
  auto n = handle.read_full(buffer, size);
  return n && *n == size;
}

ReadBuffer::ReadBuffer(std::size_t size)
    : data_(static_cast<unsigned char*>(::operator new[](size, std::align_val_t{4096}))) {
  std::memset(data_, 0, size);
}

ReadBuffer::~ReadBuffer() { ::operator delete[](data_, std::align_val_t{4096}); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) throw std::bad_alloc();
  reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::reset() {
  if (EVP_DigestInit_ex2(ctx_, sha256_method(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }

Digest Sha256::finish() {
  Digest d{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx_, d.data(), &n);
  return d;
}

}  // namespace sorvane::comparison
