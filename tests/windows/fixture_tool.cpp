// sorvane-fixture: what the Windows scenarios need of the system that a Linux test cannot do from
// outside Wine.
//   attributes PATH +offline|+hidden|+system|+readonly ...  adds attributes to an entry
//   trust CERT.pem | distrust CERT.pem                       adds or removes a certificate in the
//                                                            user's store of trusted roots
// Exits 0 on success; a failure is one line on standard error and exit code 1.
#include <windows.h>
// After windows.h: wincrypt.h needs its types.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::wstring wide(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

int fail(const char* what) {
  std::fprintf(stderr, "%s failed: error %lu\n", what, GetLastError());
  return 1;
}

int add_attributes(int argc, char** argv) {
  const std::wstring path = wide(argv[2]);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail("GetFileAttributesW");
  for (int i = 3; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "+offline")
      attributes |= FILE_ATTRIBUTE_OFFLINE;
    else if (flag == "+hidden")
      attributes |= FILE_ATTRIBUTE_HIDDEN;
    else if (flag == "+system")
      attributes |= FILE_ATTRIBUTE_SYSTEM;
    else if (flag == "+readonly")
      attributes |= FILE_ATTRIBUTE_READONLY;
    else {
      std::fprintf(stderr, "unknown attribute %s\n", flag.c_str());
      return 1;
    }
  }
  if (!SetFileAttributesW(path.c_str(), attributes)) return fail("SetFileAttributesW");
  const DWORD now = GetFileAttributesW(path.c_str());
  std::printf("0x%lx\n", now);
  return 0;
}

// The DER bytes of the first certificate of a PEM file.
std::vector<BYTE> certificate(const char* pem_path) {
  std::ifstream in(pem_path, std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return {};
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) return {};
  der.resize(size);
  return der;
}

int change_trust(bool trust, const char* pem_path) {
  const std::vector<BYTE> der = certificate(pem_path);
  if (der.empty()) return fail("reading the certificate");
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return fail("CertOpenStore");
  PCCERT_CONTEXT added = nullptr;
  BOOL done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_REPLACE_EXISTING, &added);
  // Removing goes through the copy in the store, which the add above found or made.
  if (done && !trust)
    done = CertDeleteCertificateFromStore(added);
  else if (added != nullptr)
    CertFreeCertificateContext(added);
  CertCloseStore(store, 0);
  return done ? 0 : fail(trust ? "adding the certificate" : "removing the certificate");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "attributes" && argc > 3) return add_attributes(argc, argv);
  if ((verb == "trust" || verb == "distrust") && argc == 3) return change_trust(verb == "trust", argv[2]);
  std::fprintf(stderr, "usage: sorvane-fixture attributes PATH +FLAG... | trust CERT | distrust CERT\n");
  return 2;
}
