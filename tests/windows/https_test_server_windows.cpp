// The loopback HTTPS server under Wine: with_https_server.py starts it for the test binary (a
// Windows program cannot start the Linux one) and names its folder in SORVANE_TEST_HTTPS_DIR;
// each HttpsTestServer takes it over with no routes and an empty log. Trust is the user's store.
#include <cstdlib>
#include <fstream>

#include "certificate_store.h"
#include "gtest/gtest.h"
#include "net/https_test_server.h"

namespace sorvane::testing {
namespace {

// Adds the certificate to the user's trusted roots, or takes it out again.
void change_trust(const std::filesystem::path& pem_file, bool trust) {
  if (!set_certificate_trust(pem_file.string(), trust)) ADD_FAILURE() << "could not change the trust of " << pem_file;
}

}  // namespace

HttpsTestServer::HttpsTestServer(const std::filesystem::path&) {
  const char* dir = std::getenv("SORVANE_TEST_HTTPS_DIR");
  if (dir == nullptr || *dir == '\0') {
    ADD_FAILURE() << "no server: run the test through with_https_server.py";
    return;
  }
  dir_ = dir;
  name_ = "localhost";
  std::ifstream port(dir_ / "port");
  port >> port_;
  write_routes();
  clear_requests();
  if (port_ == 0) ADD_FAILURE() << "the test server did not report its port";
}

HttpsTestServer::~HttpsTestServer() {
  if (port_ != 0) change_trust(ca_file(), false);
}

void HttpsTestServer::trust() const { change_trust(ca_file(), true); }

void HttpsTestServer::distrust() const { change_trust(ca_file(), false); }

}  // namespace sorvane::testing
