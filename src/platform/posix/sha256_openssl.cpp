#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/library.h"
#include "platform/sha256.h"

namespace sorvane::platform {
namespace {

// libcrypto is loaded on the first digest: the starts that never make one, such as the storage
// report, do not map it (about 1.4 MiB of its tables and relocations touched at every load).
#define SV_CRYPTO_ENTRY_POINTS(X) \
  X(EVP_DigestFinal_ex)           \
  X(EVP_DigestInit_ex2)           \
  X(EVP_DigestUpdate)             \
  X(EVP_MD_CTX_free)              \
  X(EVP_MD_CTX_new)               \
  X(EVP_MD_fetch)                 \
  X(EVP_sha256)

struct CryptoApi {
  SV_CRYPTO_ENTRY_POINTS(SV_ENTRY_POINT_MEMBER)
  // Fetched once for the process: EVP_sha256() makes every init look the method up again in the
  // provider store, under a lock that the readers of a search would all contend for.
  const EVP_MD* sha256 = nullptr;
};

// The library's runtime name for the API this file is compiled against.
constexpr const char* crypto_library = "libcrypto.so." SV_ENTRY_POINT_NAME(OPENSSL_SHLIB_VERSION);

Result<void> resolve(CryptoApi& api) {
  auto library = load_library(crypto_library);
  if (!library) return Error{ErrorKind::not_found, "the hashing library could not be loaded: " + library.error().text};
#define SV_CRYPTO_RESOLVE(name)                                                   \
  if (!resolve_entry_point(library.value(), SV_ENTRY_POINT_NAME(name), api.name)) \
    return Error{ErrorKind::not_found, "the hashing library lacks " SV_ENTRY_POINT_NAME(name)};
  SV_CRYPTO_ENTRY_POINTS(SV_CRYPTO_RESOLVE)
#undef SV_CRYPTO_RESOLVE
  const EVP_MD* fetched = api.EVP_MD_fetch(nullptr, "SHA256", nullptr);
  api.sha256 = fetched != nullptr ? fetched : api.EVP_sha256();
  return {};
}

// Loads the library the first time only (thread-safe); throws when it cannot.
const CryptoApi& crypto() {
  const auto& loaded = load_once<CryptoApi, resolve>();
  if (!loaded.status) throw std::runtime_error(loaded.status.error().text);
  return loaded.api;
}

}  // namespace

struct Sha256::State {
  const CryptoApi& api;
  EVP_MD_CTX* ctx;
};

Sha256::Sha256() {
  const CryptoApi& api = crypto();
  state_ = new State{api, api.EVP_MD_CTX_new()};
  if (state_->ctx == nullptr) {
    delete state_;
    throw std::bad_alloc();
  }
  try {
    reset();
  } catch (...) {
    api.EVP_MD_CTX_free(state_->ctx);
    delete state_;
    throw;
  }
}

Sha256::~Sha256() {
  state_->api.EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void Sha256::reset() {
  if (state_->api.EVP_DigestInit_ex2(state_->ctx, state_->api.sha256, nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(const void* data, std::size_t size) { state_->api.EVP_DigestUpdate(state_->ctx, data, size); }

Sha256Digest Sha256::finish() {
  Sha256Digest d{};
  unsigned int n = 0;
  state_->api.EVP_DigestFinal_ex(state_->ctx, d.data(), &n);
  return d;
}

Sha256Digest sha256(std::string_view data) {
  Sha256 sha;
  sha.update(data.data(), data.size());
  return sha.finish();
}

}  // namespace sorvane::platform
