#pragma once
// Runs build/bin/sorvane-invoke as a child process with its own HOME and XDG_DATA_HOME, sends it
// request lines and collects the JSON lines it prints.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace sorvane::testing {

using HJson = nlohmann::ordered_json;

class HarnessClient {
 public:
  // `home` becomes HOME; XDG_DATA_HOME is home/.local/share unless `xdg_data_home` is given.
  // `wrapper` runs the harness through another program (e.g. setpriv …), empty for none.
  explicit HarnessClient(const std::string& home, const std::string& xdg_data_home = "",
                         std::vector<std::string> wrapper = {});
  ~HarnessClient();

  void send(const HJson& line);
  void send_raw(const std::string& text);
  // Sends a request with this id, command and arguments.
  void request(int id, const std::string& cmd, const HJson& args = HJson::object());

  // Waits for the answer line of request `id` (ok or err); fails the test on time-out.
  HJson answer(int id, std::chrono::seconds timeout = std::chrono::seconds(60));
  // Waits for the first unread line that `match` accepts.
  HJson wait_for(const std::function<bool(const HJson&)>& match,
                 std::chrono::seconds timeout = std::chrono::seconds(60));
  // Closes stdin, waits for the exit; returns the exit status.
  int finish();

  // Every line printed so far (a copy), in order.
  std::vector<HJson> lines();

  // Path of the harness binary (from SORVANE_BIN, else build/bin).
  static std::string binary();

 private:
  void read_loop(int fd);
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HJson> lines_;
  bool closed_ = false;
};

// One whole session: sends `input` lines, closes stdin, waits, returns every output line.
std::vector<HJson> run_harness(const std::string& home, const std::vector<HJson>& input);

}  // namespace sorvane::testing
