#include "certificate_store.h"

#include <windows.h>
// After windows.h: wincrypt.h needs its types.
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace sorvane::testing {
namespace {

// The DER bytes of the first certificate of a PEM file.
std::vector<BYTE> der_of(const std::string& pem_path) {
  std::ifstream in(pem_path, std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return {};
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) return {};
  der.resize(size);
  return der;
}

}  // namespace

bool set_certificate_trust(const std::string& pem_path, bool trust) {
  const std::vector<BYTE> der = der_of(pem_path);
  if (der.empty()) return false;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return false;
  PCCERT_CONTEXT added = nullptr;
  BOOL done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_REPLACE_EXISTING, &added);
  // Taking it out goes through the store's own copy, which the add above found or made.
  if (done && !trust)
    done = CertDeleteCertificateFromStore(added);
  else if (added != nullptr)
    CertFreeCertificateContext(added);
  CertCloseStore(store, 0);
  return done;
}

}  // namespace sorvane::testing
