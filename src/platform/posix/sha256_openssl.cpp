#include <openssl/evp.h>

#include <new>

#include "platform/sha256.h"

namespace sorvane::platform {
namespace {

// Fetched once for the process: EVP_sha256() makes every init look the method up again in the
// provider store, under a lock that the readers of a search would all contend for.
const EVP_MD* sha256_method() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx;
};

Sha256::Sha256() : state_(new State{EVP_MD_CTX_new()}) {
  if (state_->ctx == nullptr) {
    delete state_;
    throw std::bad_alloc();
  }
  reset();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void Sha256::reset() {
  if (EVP_DigestInit_ex2(state_->ctx, sha256_method(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(state_->ctx, data, size); }

Sha256Digest Sha256::finish() {
  Sha256Digest d{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(state_->ctx, d.data(), &n);
  return d;
}

Sha256Digest sha256(std::string_view data) {
  Sha256 sha;
  sha.update(data.data(), data.size());
  return sha.finish();
}

}  // namespace sorvane::platform
