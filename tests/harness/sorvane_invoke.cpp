// sorvane-invoke: drives the real command table without a window, for end-to-end tests.
//
// stdin, one JSON object a line, read in order:
//   {"id":N,"cmd":"name","args":{...}}  start a command (args may be omitted); does not wait
//   {"picks":[...]}                     queue answers for the next pickers: a path, a list of
//                                       paths, or null for cancelled
//   {"wait":N}                          wait until request N has answered
//   {"pause_walk_at":path}              hold the next walk before it enters `path`
//   {"resume_walk":true}                let the held walk go on
// stdout, one JSON object a line, each written whole, in the order things happen:
//   {"id":N,"ok":answer}  {"id":N,"err":"text"}  {"event":"name","payload":...}  {"err":"why"}
//   {"event":"channel","channel":N,"payload":message}  a message a command sent on channel N
// End of input waits for every outstanding request, then exits 0.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/leftovers.h"
#include "base/json.h"
#include "runtime/channel.h"
#include "runtime/events.h"
#include "runtime/pools.h"
#include "scan/walk_testing.h"

namespace {

using sorvane::Json;

class Output {
 public:
  void line(const Json& j) { text_line(sorvane::dump_json(j)); }
  void text_line(std::string text) {
    text.push_back('\n');
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class PrintingSink final : public sorvane::EventSink {
 public:
  explicit PrintingSink(Output& out) : out_(out) {}
  void deliver(std::string_view name, const Json& payload) override {
    out_.line(Json{{"event", name}, {"payload", payload}});
  }

 private:
  Output& out_;
};

class Outstanding {
 public:
  void start(const std::string& key) {
    std::lock_guard lock(mutex_);
    running_.insert(key);
    started_.insert(key);
  }
  void finish(const std::string& key) {
    std::lock_guard lock(mutex_);
    running_.erase(key);
    changed_.notify_all();
  }
  // False when the request was never started.
  bool wait_for(const std::string& key) {
    std::unique_lock lock(mutex_);
    if (!started_.contains(key)) return false;
    changed_.wait(lock, [&] { return !running_.contains(key); });
    return true;
  }
  void wait_all() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> running_;
  std::set<std::string> started_;
};

// Every message on a channel is printed as it is sent, so the lines keep the order of the sends.
sorvane::ChannelOpener printing_channels(Output& out) {
  return [&out](sorvane::ChannelId id) {
    return sorvane::Channel{id, [&out, id](Json message) {
                              out.line(Json{{"event", "channel"}, {"channel", id.handle}, {"payload", message}});
                            }};
  };
}

void queue_picks(sorvane::platform::ScriptedDialogs& dialogs, const Json& picks, Output& out) {
  for (const auto& p : picks) {
    if (p.is_null()) {
      dialogs.push(std::monostate{});
    } else if (p.is_string()) {
      dialogs.push(p.get<std::string>());
    } else if (p.is_array() && std::all_of(p.begin(), p.end(), [](const Json& e) { return e.is_string(); })) {
      dialogs.push(p.get<std::vector<std::string>>());
    } else {
      out.line(Json{{"err", "a pick is a path, a list of paths or null"}});
    }
  }
}

// {"pause_walk_at": path} holds the next walk that reports that folder, before it opens it, until
// {"resume_walk": true} arrives; {"paused": path} is printed when it holds. Lets a test change
// the tree between a folder's listing and its opening.
class WalkPause {
 public:
  void arm(Output& out, std::string folder) {
    sorvane::scan::testing_set_folder_reported_hook([this, &out, folder](const std::string& reported) {
      if (reported != folder) return;
      out.line(Json{{"paused", reported}});
      std::unique_lock lock(mutex_);
      resumed_.wait(lock, [this] { return resume_; });
      resume_ = false;
    });
  }
  void resume() {
    {
      std::lock_guard lock(mutex_);
      resume_ = true;
    }
    resumed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable resumed_;
  bool resume_ = false;
};

// What the lines of one session act on.
struct Session {
  Output& out;
  sorvane::platform::ScriptedDialogs& dialogs;
  sorvane::Dispatcher& dispatcher;
  Outstanding& outstanding;
  WalkPause& walk_pause;
};

void start_request(Session& s, const Json& id, const std::string& name, Json args) {
  const std::string key = sorvane::dump_json(id);
  s.outstanding.start(key);
  // The reply writes its line whole or not at all, so the dispatcher may call it again.
  const bool found = s.dispatcher.invoke(
      name, std::move(args),
      [&out = s.out, &outstanding = s.outstanding, key, id](sorvane::Answer a) {
        if (a.is_ok()) {
          std::string text = R"({"id":)" + key + R"(,"ok":)";
          a.append_value(text);
          text.push_back('}');
          out.text_line(std::move(text));
        } else
          out.line(Json{{"id", id}, {"err", a.error()}});
        outstanding.finish(key);
      },
      printing_channels(s.out));
  if (!found) {
    s.out.line(Json{{"id", id}, {"err", sorvane::command_not_found_text(name)}});
    s.outstanding.finish(key);
  }
}

void handle_line(Session& s, const std::string& text) {
  if (text.find_first_not_of(" \t\r") == std::string::npos) return;
  // Read as the bridge reads a message: every member as written.
  Json line = sorvane::parse_json_as_written(text);
  if (line.is_discarded() || !line.is_object()) return s.out.line(Json{{"err", "not a JSON object: " + text}});
  if (auto picks = line.find("picks"); picks != line.end() && picks->is_array())
    return queue_picks(s.dialogs, *picks, s.out);
  if (auto at = line.find("pause_walk_at"); at != line.end() && at->is_string())
    return s.walk_pause.arm(s.out, at->get<std::string>());
  if (line.contains("resume_walk")) return s.walk_pause.resume();
  if (auto wait = line.find("wait"); wait != line.end()) {
    if (!s.outstanding.wait_for(sorvane::dump_json(*wait)))
      s.out.line(Json{{"err", "no request " + sorvane::dump_json(*wait) + " to wait for"}});
    return;
  }
  auto id = line.find("id");
  auto cmd = line.find("cmd");
  if (id == line.end() || id->is_null()) return s.out.line(Json{{"err", "a request needs an id"}});
  if (cmd == line.end() || !cmd->is_string())
    return s.out.line(Json{{"id", *id}, {"err", "a request needs a cmd text"}});
  start_request(s, *id, cmd->get<std::string>(), line.contains("args") ? line["args"] : Json::object());
}

}  // namespace

int main() {
  Output out;
  PrintingSink sink(out);
  sorvane::set_event_sink(&sink);
  sorvane::platform::ScriptedDialogs dialogs;
  sorvane::start_pools();
  sorvane::app::remove_leftovers_of_earlier_runs();
  sorvane::app::AppState state;
  sorvane::Dispatcher dispatcher(sorvane::app::command_table(state), dialogs, state.flags);
  Outstanding outstanding;
  WalkPause walk_pause;
  Session session{out, dialogs, dispatcher, outstanding, walk_pause};

  std::string text;
  while (std::getline(std::cin, text)) {
    // A line that finds no memory to be read is lost, like a request the shell could not take.
    try {
      handle_line(session, text);
    } catch (const std::bad_alloc&) {
      try {
        out.line(Json{{"err", "no memory for the line"}});
      } catch (const std::bad_alloc&) {
      }
    }
  }
  outstanding.wait_all();
  sorvane::set_event_sink(nullptr);
  return 0;
}
