#pragma once
// A loopback HTTPS server for tests (tests/net/https_server.py) with a certificate made for the
// run. Routes are JSON objects (see the script); requests are logged and can be read back. Under
// Wine the server is the one tests/windows/with_https_server.py started for the test binary.
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvane::testing {

// Runs `argv` (argv[0] an absolute path) and waits for it; its exit status, or -1.
int run_and_wait(const std::vector<std::string>& argv);

class HttpsTestServer {
 public:
  // Makes a key and a self-signed certificate for 127.0.0.1 in `dir`, then starts the server.
  // Fails the calling test (ADD_FAILURE) when either step fails.
  explicit HttpsTestServer(const std::filesystem::path& dir);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  bool running() const { return port_ != 0; }
  int port() const { return port_; }
  std::string host() const { return name_ + ":" + std::to_string(port_); }
  std::string url(const std::string& path) const { return "https://" + host() + path; }
  // The certificate to trust: the server's own, self-signed.
  std::filesystem::path ca_file() const { return dir_ / "cert.pem"; }
  // Makes the client trust the certificate, or no longer: on Linux through SORVANE_TEST_CA_FILE,
  // on Windows in the user's store of trusted roots (taken out again when the server goes).
  void trust() const;
  void distrust() const;

  // Replaces the route of `path` (takes effect with the next request).
  void set_route(const std::string& path, const nlohmann::json& route);
  // Every request so far: {method, path, headers, body}.
  std::vector<nlohmann::json> requests() const;
  std::vector<nlohmann::json> requests_to(const std::string& path) const;
  // Forgets the requests so far.
  void clear_requests();

 private:
  void write_routes();
  std::filesystem::path dir_;
  nlohmann::json routes_ = nlohmann::json::object();
  std::string name_ = "127.0.0.1";  // Windows: "localhost", the name its certificate holds
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

}  // namespace sorvane::testing
