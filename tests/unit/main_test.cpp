/*
 * Exercises the runtime layer that takes a command from its JSON arguments to its answer.
 * ArgReader turns arguments into typed values or exact error texts, Dispatcher runs the decoded
 * work, OperationGuard admits one long operation at a time, and run_blocking and TaskPool supply
 * threads and turn exceptions into error texts. The concurrency tests hold their jobs at a barrier
 * or a Gate while counts are read, and the short sleeps only give an unwanted extra job time to
 * show up. Gates are declared before the pool whose jobs refer to them, so they outlive it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base/guarded.h"
#include "runtime/args.h"
#include "runtime/dispatch.h"
#include "runtime/events.h"
#include "runtime/flags.h"
#include "runtime/pools.h"
#include "support/thread_barrier.h"

namespace sorvane {
namespace {

TEST(OperationGuardTest, ExactlyOneWinnerUnderContention) {
  OperationFlags flags;
  constexpr int n = 16;
  std::atomic<int> winners{0};
  // Both barriers count to the same n as the thread loop; with fewer arrivals the waiting threads
  // would never be let go.
  testing::ThreadBarrier start(n);
  testing::ThreadBarrier done(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      // The guard is a local of the thread body, so the winner gives the flag back after the
      // second barrier and before its join. Without that barrier a quick winner could release
      // early and a second thread would win too.
      auto g = OperationGuard::try_take(flags);
      if (g) winners.fetch_add(1);
      done.arrive_and_wait();  // hold until everyone has tried
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
  EXPECT_FALSE(flags.operation_running.load());
}

TEST(OperationGuardTest, ReleasedWhenWorkThrowsAndClearsCancel) {
  OperationFlags flags;
  // A stale cancel request from before the operation: taking the guard has to clear it, or the new
  // operation would stop at once.
  flags.cancel_requested = true;
  try {
    auto g = OperationGuard::try_take(flags);
    ASSERT_TRUE(g);
    EXPECT_FALSE(flags.cancel_requested.load());
    EXPECT_TRUE(flags.operation_running.load());
    // Leaves the block while the guard is alive, so only its destructor, run by the unwinding, can
    // reset the flag.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(flags.operation_running.load());
}

TEST(RunBlocking, FailedTaskAnswersPanicText) {
  auto ok = run_blocking([] { return 7; });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);

  // The message holds real quotes and a real newline; the panic text shows them escaped, as
  // backslash-quote and backslash-n. The task number in front is not fixed, so only the start and
  // the end of the text are compared.
  auto failed = run_blocking([]() -> int { throw std::runtime_error("bad \"quote\"\n"); });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text.starts_with("task "));
  EXPECT_TRUE(failed.error().text.ends_with(R"( panicked with message "bad \"quote\"\n")")) << failed.error().text;

  // An int is no std::exception and carries no message, so the text stops after "panicked", as it
  // does for a null message in panic_text.
  auto silent = run_blocking([]() -> int { throw 42; });
  ASSERT_FALSE(silent);
  EXPECT_TRUE(silent.error().text.ends_with(" panicked")) << silent.error().text;
  EXPECT_EQ(panic_text(12, nullptr), "task 12 panicked");
}

// A gate that pool jobs wait at until the test opens it; counts the jobs that arrived and left.
class Gate {
 public:
  // Counts the arrival before waiting, so the test can see a job that is stuck here. The wait
  // gives up the mutex, which lets further jobs arrive and lets open() get in; the second count
  // follows only after the opening.
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    ++passed_;
    changed_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    // Stays true for good: a job that arrives later finds the condition met and passes without
    // waiting.
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `n` jobs have arrived (or passed, when `passed`); false after 10 s.
  bool wait_for(int n, bool passed = false) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return (passed ? passed_ : arrived_) >= n; });
  }
  int arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0, passed_ = 0;
  bool open_ = false;
};

TEST(TaskPoolTest, JobsPastTheBoundWaitInTheQueue) {
  Gate gate;
  // Four threads take four of the 50 jobs and stay in the gate, so 50 - 4 = 46 remain queued.
  TaskPool pool("test", {.max_threads = 4, .reserved = 1, .max_parked = 0});
  for (int i = 0; i < 50; ++i) pool.submit([&] { gate.pass(); });
  ASSERT_TRUE(gate.wait_for(4));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for a fifth, were there one
  EXPECT_EQ(gate.arrived(), 4);
  const auto held = pool.stats();
  EXPECT_EQ(held.threads, 4);
  EXPECT_EQ(held.queued, 46u);
  gate.open();
  // All 50 must have left before the test ends: the 46 queued ones run on the same four threads as
  // these come free.
  EXPECT_TRUE(gate.wait_for(50, true));
}

// Thread creation that fails (the process limit reached, or no memory for the call) leaves the
// pool at the threads it has; the jobs wait for them instead of the process aborting.
TEST(TaskPoolTest, AFailedThreadCreationCountsAsAFullPool) {
  // Each case gives the number of threads that can be made and how the next attempt fails: by
  // returning false or by throwing bad_alloc. Both must have the same effect on the pool.
  for (const auto& [creatable, throws] : {std::pair{1, false}, {3, false}, {1, true}}) {
    SCOPED_TRACE(creatable);
    std::atomic<int> started{0}, refused{0};
    // Stands in for the pool's thread creation. The counters are shared by reference, so they and
    // the gate are declared outside the block that ends the pool's life.
    auto starter = [&, creatable = creatable, throws = throws](std::function<void()> body) {
      if (started.load() == creatable) {
        ++refused;
        if (throws) throw std::bad_alloc();
        return false;
      }
      ++started;
      std::thread(std::move(body)).detach();
      return true;
    };
    Gate gate;
    {
      TaskPool pool("test", {.max_threads = 8, .reserved = 1, .max_parked = 0}, starter);
      for (int i = 0; i < 20; ++i) pool.submit([&] { gate.pass(); });
      ASSERT_TRUE(gate.wait_for(creatable));
      EXPECT_EQ(pool.stats().threads, creatable);
      // Shows that the pool did ask for more threads than it got; otherwise the equal thread count
      // would prove nothing.
      EXPECT_GT(refused.load(), 0);
      gate.open();
      EXPECT_TRUE(gate.wait_for(20, true));
    }
  }
}

// A job that waits on a picker leaves the bound while parked slots remain; past them it keeps
// its thread, so the pool never grows beyond max_threads + max_parked.
TEST(TaskPoolTest, ParkedJobsLetOthersRunWithinTheirOwnLimit) {
  Gate picker, work;
  // One running place plus one parked slot allows two threads. The first job parks and frees its
  // place for the second; the second finds no slot left and keeps the place, so the later `work`
  // job has to queue.
  TaskPool pool("test", {.max_threads = 1, .reserved = 1, .max_parked = 1});
  for (int i = 0; i < 2; ++i)
    pool.submit([&] {
      // The job counts as parked while this object lives, here for the whole wait at the gate.
      TaskPool::Parked parked;
      picker.pass();
    });
  ASSERT_TRUE(picker.wait_for(2));
  pool.submit([&] { work.pass(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(work.arrived(), 0) << "both threads are taken: one parked, one holding its place";
  EXPECT_EQ(pool.stats().threads, 2);
  EXPECT_EQ(pool.stats().parked, 1);
  picker.open();
  work.open();
  EXPECT_TRUE(work.wait_for(1, true));
  TaskPool::Parked outside;  // not a pool thread: nothing to do
}

TEST(GuardedTest, PoisonedOnlyByARealUnwind) {
  Guarded<int> g(1);
  { *g.lock() = 2; }
  EXPECT_EQ(*g.lock(), 2);
  // A holder that only reads leaves nothing half changed, whatever ends it.
  try {
    // Unwinding through a read holder must not poison the value, so the read after the catch still
    // gives 2.
    auto r = g.read();
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(*g.read(), 2);
  try {
    // Unwinding through a writing holder may leave the value half changed, so from here on both
    // lock() and read() throw.
    auto l = g.lock();
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  EXPECT_THROW(g.lock(), PoisonedLock);
  EXPECT_THROW(g.read(), PoisonedLock);
}

TEST(ArgReaderTest, ExactTextsForMissingWrongAndNull) {
  // `list` is an array whose second element is the integer 3, so its error names the offending
  // element and not the array. `disk` is left out on purpose for the missing-key text.
  const Json args = {{"quick", "yes"}, {"volume", nullptr}, {"n", -1}, {"f", 1.5}, {"list", {"a", 3}}};
  ArgReader r("scan", args);
  struct Case {
    std::function<void()> read;
    std::string text;
  } cases[] = {
      {[&] { r.required<bool>("quick"); },
       R"(invalid args `quick` for command `scan`: invalid type: string "yes", expected a boolean)"},
      {[&] { r.required<bool>("disk"); },
       "invalid args `disk` for command `scan`: command scan missing required key disk"},
      {[&] { r.required<std::string>("volume"); },
       "invalid args `volume` for command `scan`: invalid type: null, expected a string"},
      {[&] { r.required<uint64_t>("n"); },
       "invalid args `n` for command `scan`: invalid value: integer `-1`, expected u64"},
      {[&] { r.required<uint64_t>("f"); },
       "invalid args `f` for command `scan`: invalid type: floating point `1.5`, expected u64"},
      {[&] { r.required<std::vector<std::string>>("list"); },
       "invalid args `list` for command `scan`: invalid type: integer `3`, expected a string"},
      {[&] { r.optional<bool>("quick"); },
       R"(invalid args `quick` for command `scan`: invalid type: string "yes", expected a boolean)"},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      // Reached only when the read did not throw; without it a value wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const InvalidArgs& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }
  // Null and absent both count as "not given" for an optional argument, while the last table row
  // shows that a wrong type still throws.
  EXPECT_EQ(r.optional<std::string>("volume"), std::nullopt);
  EXPECT_EQ(r.optional<std::string>("absent"), std::nullopt);
}

// Every integer width the decoder reads names its own type when a value does not fit it.
TEST(ArgReaderTest, IntegerErrorsNameTheirWidth) {
  // The values sit on both sides of each limit: 255 and 256 for u8, 4294967295 and 4294967296 for
  // u32. UINT64_MAX fits u64 but not i64. An integer out of range is an "invalid value"; a
  // fraction or a string is an "invalid type".
  const Json args = {{"neg", -1},
                     {"frac", 1.5},
                     {"text", "7"},
                     {"u8max", 255},
                     {"u8over", 256},
                     {"u32max", 4294967295u},
                     {"u32over", 4294967296u},
                     {"u64max", UINT64_MAX},
                     {"i64over", UINT64_MAX}};
  ArgReader r("cmd", args);
  const std::string prefix = "invalid args `";
  const struct {
    std::function<void()> read;
    std::string text;
  } cases[] = {
      {[&] { r.required<uint8_t>("neg"); }, "neg` for command `cmd`: invalid value: integer `-1`, expected u8"},
      {[&] { r.required<uint8_t>("frac"); },
       "frac` for command `cmd`: invalid type: floating point `1.5`, expected u8"},
      {[&] { r.required<uint8_t>("text"); }, "text` for command `cmd`: invalid type: string \"7\", expected u8"},
      {[&] { r.required<uint8_t>("u8over"); }, "u8over` for command `cmd`: invalid value: integer `256`, expected u8"},
      {[&] { r.required<uint32_t>("neg"); }, "neg` for command `cmd`: invalid value: integer `-1`, expected u32"},
      {[&] { r.optional<uint32_t>("frac"); },
       "frac` for command `cmd`: invalid type: floating point `1.5`, expected u32"},
      {[&] { r.required<uint32_t>("u32over"); },
       "u32over` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
      {[&] { r.required<uint64_t>("neg"); }, "neg` for command `cmd`: invalid value: integer `-1`, expected u64"},
      {[&] { r.required<int64_t>("frac"); },
       "frac` for command `cmd`: invalid type: floating point `1.5`, expected i64"},
      {[&] { r.required<int64_t>("i64over"); },
       "i64over` for command `cmd`: invalid value: integer `18446744073709551615`, expected i64"},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const InvalidArgs& e) {
      EXPECT_EQ(e.what(), prefix + c.text);
    }
  }
  EXPECT_EQ(r.required<uint8_t>("u8max"), 255);
  EXPECT_EQ(r.required<uint32_t>("u32max"), 4294967295u);
  EXPECT_EQ(r.required<uint64_t>("u64max"), UINT64_MAX);
  EXPECT_EQ(r.optional<uint32_t>("absent"), std::nullopt);
}

Work decode_flagged(const ArgReader& a) {
  // Read while decoding, so a bad argument fails before any work exists. The work keeps its own
  // copy of the bool and does not need the reader any more.
  const bool v = a.required<bool>("v");
  return [v](CommandContext&) { return Answer::ok(v); };
}

// Decoding succeeds and the failure comes only when the work runs, which separates a task error
// from an argument error.
Work decode_fail(const ArgReader&) {
  return [](CommandContext&) -> Answer { throw std::runtime_error("oops"); };
}

TEST(DispatcherTest, LongOperationsDecodeFirstAndRefuseWhileBusy) {
  platform::ScriptedDialogs dialogs;
  OperationFlags flags;
  Dispatcher d(
      {
          {"long", Run::long_op, decode_flagged},
          {"now", Run::at_once, decode_flagged},
          {"boom", Run::long_op, decode_fail},
      },
      dialogs, flags);

  // Turns the callback answer into a plain return value: the call blocks on the future until the
  // answer has been delivered, wherever the work ran.
  auto call = [&](std::string_view name, Json args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d.invoke(name, std::move(args), [&p](Answer a) { p.set_value(std::move(a)); }));
    return f.get();
  };
  // Command names are matched by exact case, so "Long" does not find "long".
  EXPECT_FALSE(d.invoke("Long", Json::object(), [](Answer) {}));
  EXPECT_EQ(command_not_found_text("Long"), "Command Long not found");

  {
    // With the flag held from outside, `long` is refused but `now` still runs, and neither of them
    // releases the flag of the real holder.
    auto held = OperationGuard::try_take(flags);
    ASSERT_TRUE(held);
    EXPECT_EQ(call("long", {{"v", true}}).error(), "Scan already running");
    // A bad argument is answered before the flag is looked at.
    EXPECT_TRUE(call("long", {{"v", 1}}).error().starts_with("invalid args `v` for command `long`"));
    EXPECT_TRUE(call("now", {{"v", true}}).value().get<bool>());
    EXPECT_TRUE(flags.operation_running.load());
  }
  EXPECT_TRUE(call("long", {{"v", true}}).value().get<bool>());
  // The work throws after the flag was taken; the caller gets a task error and the next line
  // checks that the flag is free again.
  EXPECT_TRUE(call("boom", Json::object()).error().starts_with("task "));
  EXPECT_FALSE(flags.operation_running.load());
}

TEST(Events, NamesAreRestricted) {
  EXPECT_TRUE(valid_event_name("comparison-progress"));
  EXPECT_TRUE(valid_event_name("plugin:a/b_c"));
  EXPECT_FALSE(valid_event_name(""));
  EXPECT_FALSE(valid_event_name("bad name"));
  EXPECT_FALSE(emit("bad name", nullptr));
}

// A sink that finds no memory to send the event loses that event; the emitter goes on.
TEST(Events, AFailedDeliveryIsALostEventNotAFailure) {
  struct FailingSink final : EventSink {
    int calls = 0;
    void deliver(std::string_view, const Json&) override {
      ++calls;
      throw std::bad_alloc();
    }
  } sink;
  set_event_sink(&sink);
  // Starts as true, so the false checked below can only come from emit() itself.
  bool sent = true;
  EXPECT_NO_THROW(sent = emit("progress", Json::array({1, 2})));
  // The sink is a local of this test and has to be unregistered before it goes out of scope.
  set_event_sink(nullptr);
  EXPECT_FALSE(sent);
  EXPECT_EQ(sink.calls, 1);
}

}  // namespace
}  // namespace sorvane
