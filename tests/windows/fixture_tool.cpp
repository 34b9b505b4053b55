// sorvane-fixture: what the Windows scenarios need of the system that a Linux test cannot do from
// outside Wine.
//   attributes PATH +offline|+hidden|+system|+readonly ...  adds attributes to an entry
//   trust CERT.pem | distrust CERT.pem                       adds or removes a certificate in the
//                                                            user's store of trusted roots
// Exits 0 on success; a failure is one line on standard error and exit code 1.
#include <windows.h>

#include <cstdio>
#include <string>

#include "certificate_store.h"
#include "platform/win32/wide.h"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "%s failed: error %lu\n", what, GetLastError());
  return 1;
}

int add_attributes(int argc, char** argv) {
  const std::wstring path = sorvane::platform::win32::widen(argv[2]);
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

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "attributes" && argc > 3) return add_attributes(argc, argv);
  if ((verb == "trust" || verb == "distrust") && argc == 3) {
    if (sorvane::testing::set_certificate_trust(argv[2], verb == "trust")) return 0;
    std::fprintf(stderr, "could not change the trust of %s\n", argv[2]);
    return 1;
  }
  std::fprintf(stderr, "usage: sorvane-fixture attributes PATH +FLAG... | trust CERT | distrust CERT\n");
  return 2;
}
