#pragma once
// The user's store of trusted roots, for the Windows tests' loopback certificates.
#include <string>

namespace sorvane::testing {

// Adds the first certificate of the PEM file at `pem_path` to the user's trusted roots (`trust`)
// or takes it out again; false when the file or the store cannot be used.
bool set_certificate_trust(const std::string& pem_path, bool trust);

}  // namespace sorvane::testing
