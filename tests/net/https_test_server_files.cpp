// The routes and the request log of the loopback HTTPS server: files it reads and writes, the
// same on every system.
#include <fstream>

#include "net/https_test_server.h"

namespace sorvane::testing {

void HttpsTestServer::set_route(const std::string& path, const nlohmann::json& route) {
  routes_[path] = route;
  write_routes();
}

void HttpsTestServer::write_routes() {
  // Written aside and renamed, so the server never reads half a file.
  const auto temp = dir_ / "routes.json.new";
  {
    std::ofstream f(temp);
    f << routes_.dump();
  }
  std::filesystem::rename(temp, dir_ / "routes.json");
}

std::vector<nlohmann::json> HttpsTestServer::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream f(dir_ / "requests.log");
  for (std::string line; std::getline(f, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

void HttpsTestServer::clear_requests() { std::ofstream(dir_ / "requests.log", std::ios::trunc); }

std::vector<nlohmann::json> HttpsTestServer::requests_to(const std::string& path) const {
  std::vector<nlohmann::json> out;
  for (auto& r : requests())
    if (r["path"] == path) out.push_back(r);
  return out;
}

}  // namespace sorvane::testing
