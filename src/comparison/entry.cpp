#include "comparison/entry.h"

#include <openssl/evp.h>

#include <cstring>
#include <new>

namespace sorvane::comparison {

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
  if (EVP_DigestInit_ex2(ctx_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }

Digest Sha256::finish() {
  Digest d{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx_, d.data(), &n);
  return d;
}

namespace {

// Length of the well-formed sequence starting at s[i], 0 when it is ill-formed.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace sorvane::comparison
