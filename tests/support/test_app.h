#pragma once
// The application's command table over a state of the test's own, called the way the shell
// calls it. Header-only: include it only in tests that link sv_app.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"
#include "platform/dialogs.h"
#include "runtime/dispatch.h"

namespace sorvane::testing {

class TestApp {
 public:
  TestApp() : dispatcher_(app::command_table(state), dialogs, state.flags) {}

  // The answer of `name`; a failed expectation and "no answer" when none comes within a minute.
  Answer call(const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    EXPECT_TRUE(dispatcher_.invoke(name, std::move(args), [promise](Answer a) { promise->set_value(std::move(a)); }));
    // A hang would stop the suite; wait generously and fail instead.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      return Answer::fail("no answer");
    }
    return future.get();
  }

  app::AppState state;
  platform::ScriptedDialogs dialogs;

 private:
  Dispatcher dispatcher_;
};

}  // namespace sorvane::testing
