// The update commands against a loopback HTTPS server, packages signed for the run and a fake
// installer that records its arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "app_update/update_commands.h"
#include "app_update/update_fixtures.h"
#include "app_update/update_settings.h"
#include "net/https_test_server.h"

namespace sorvane::app_update {
namespace {

using nlohmann::json;
using testing::HttpsTestServer;
using testing::SigningKey;

const std::string latest = "/sorvane-ai/latest.json";

// The server and the key are shared by the suite, while the configuration, the slots and the
// counters are members and so start fresh in each test. The callbacks in services_ replace the
// application: they record events and count calls instead of ending or restarting the process.
class UpdateServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() / ("sv-upd-" + std::to_string(getpid())));
    server_ = new HttpsTestServer(*dir_ / "server");
    key_ = new SigningKey(*dir_ / "key");
  }
  static void TearDownTestSuite() {
    // The server goes first, because it serves package files out of the folder removed below.
    delete server_;
    delete key_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  void SetUp() override {
    ASSERT_TRUE(server_->running() && key_->ok());
    // The server outlives the single test, so requests from earlier ones would otherwise be
    // counted here.
    server_->clear_requests();
    // Points the client at the certificate authority of the test server, whose certificate no
    // public authority has issued.
    setenv("SORVANE_TEST_CA_FILE", server_->ca_file().c_str(), 1);
    // A new name for each test means that a record written late by an earlier installer can't be
    // taken for this one's.
    record_ = *dir_ / ("argv-" + std::to_string(++count_));
    // The installer inherits the environment, which is how it learns where to write its arguments.
    setenv("FAKE_INSTALLER_RECORD", record_.c_str(), 1);
    // The installers' private folders are made here, and go with the test's folder.
    temp_ = *dir_ / ("tmp-" + std::to_string(count_));
    std::filesystem::create_directories(temp_);
    setenv("TMPDIR", temp_.c_str(), 1);
    config_.endpoints = {server_->url(latest)};
    config_.pubkey = key_->pubkey_setting();
    config_.current_version = *parse_semver("1.0.0");
    config_.platform = this_build_platform();
    config_.user_agent = "sorvane-ai-updater/test";
    // Short enough to keep the tests quick, and below the stalls of 6 and 8 seconds that the
    // server is told to make.
    config_.stall_timeout = std::chrono::seconds(2);
    // The configuration is copied when a command asks for it, so a test can still change config_
    // after SetUp.
    services_.updater = [this] { return platform::Result<UpdaterConfig>(config_); };
    services_.progress = [this](const Json& payload) {
      // A download may run on another thread while the test reads the events, so both sides take
      // the lock.
      std::lock_guard lock(events_mutex_);
      events_.push_back(payload);
    };
    services_.hooks.end_process = [this] { ++ended_; };
    services_.request_restart = [this] { ++restarts_; };
    services_.app_arguments = {"--remember", "a folder with spaces"};
    services_.permit = &permit_;
    services_.kept = &kept_;
    services_.operation_running = &operation_running_;
  }

  // Serves `package` under /pkg/<version> and announces `version` for this build's platform,
  // signed for `signed_version`.
  void publish(const std::string& version, const std::string& package, const std::string& signed_version,
               json extra = json::object()) {
    // The server reads the body from this file, so tests that replace the route can still point to
    // it by name.
    const auto file = *dir_ / ("package-" + version);
    testing::write_file(file, package);
    server_->set_route("/pkg/" + version, {{"body_file", file.string()}, {"chunk", 16384}});
    // The signed version goes into the comment as given. Passing one that differs from `version`
    // produces a release whose signature is genuine but made for another version.
    const std::string sig = key_->sign(package, "timestamp:1766100000\tfile:sorvane\tversion:" + signed_version);
    json body = {{"version", version},
                 {"notes", "  Faster scans.\n"},
                 {"pub_date", "2026-12-01T10:00:00+01:00"},
                 {"platforms", {{"linux-x86_64-deb", {{"url", server_->url("/pkg/" + version)}, {"signature", sig}}}}}};
    // Fields in `extra` replace those of the same name.
    body.update(extra);
    server_->set_route(latest, {{"body", body.dump()}});
  }

  std::vector<std::string> installer_argv() {
    // The installer runs on its own after the command has returned, so its record may appear
    // later. The wait is at most 200 times 25 ms, or 5 seconds; after that the missing file reads
    // as no lines and the caller's comparison fails.
    for (int i = 0; i < 200 && !std::filesystem::exists(record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::vector<std::string> lines;
    std::istringstream in(testing::read_file(record_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Copies the version out while the slot is locked, and gives no value if nothing is kept.
  std::optional<std::string> kept_version() {
    auto slot = kept_.lock();
    return *slot ? std::optional<std::string>((*slot)->record.version) : std::nullopt;
  }
  // Puts an update into the slot as if it had been downloaded, without using the server. The
  // signature has to be real, because the package is verified again when it is installed.
  void keep(const std::string& version, std::string package) {
    UpdateRecord record;
    record.release = *parse_semver(version);
    record.version = version;
    record.signature = key_->sign(package, "timestamp:1\tversion:" + version);
    *kept_.lock() = KeptUpdate{std::move(record), std::move(package)};
  }
  std::vector<Json> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }
  // An unexpected success shows as "(ok)" in a comparison, instead of asking a good answer for its
  // error.
  static std::string error_of(const Answer& a) { return a.is_ok() ? "(ok)" : a.error(); }

  static std::filesystem::path* dir_;
  static HttpsTestServer* server_;
  static SigningKey* key_;
  static inline int count_ = 0;

  UpdaterConfig config_;
  UpdateServices services_;
  UpdatePermitSlot permit_;
  // This slot is the link between the commands: a download fills it and an installation empties
  // it.
  Guarded<std::optional<KeptUpdate>> kept_;
  std::atomic<bool> operation_running_{false};
  std::mutex events_mutex_;
  std::vector<Json> events_;
  std::filesystem::path record_;
  std::filesystem::path temp_;
  int ended_ = 0;
  int restarts_ = 0;
};
std::filesystem::path* UpdateServerTest::dir_ = nullptr;
HttpsTestServer* UpdateServerTest::server_ = nullptr;
SigningKey* UpdateServerTest::key_ = nullptr;

TEST_F(UpdateServerTest, check_answers_the_release_and_sends_the_request_form) {
  publish("2.0.0", "package", "2.0.0");
  // The endpoint uses each placeholder and then redirects to the manifest, so one check covers
  // substitution and following a redirect over HTTPS.
  config_.endpoints = {server_->url("/updates/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}")};
  server_->set_route("/updates/linux/x86_64/1.0.0",
                     {{"status", 302}, {"headers", {{"Location", server_->url(latest)}}}});
  Answer a = check_app_update(services_);
  ASSERT_TRUE(a.is_ok()) << a.error();
  // The notes come back trimmed and the date exactly as published, time zone included.
  EXPECT_EQ(a.value().dump(), R"({"version":"2.0.0","notes":"Faster scans.","date":"2026-12-01T10:00:00+01:00"})");
  // The route is set without the query, but the request is recorded with it, which shows that the
  // package kind was filled in too.
  auto asked = server_->requests_to("/updates/linux/x86_64/1.0.0?kind=deb");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["headers"]["Accept"], "application/json");
  EXPECT_EQ(asked[0]["headers"]["User-Agent"], "sorvane-ai-updater/test");
}

TEST_F(UpdateServerTest, the_endpoint_loop_keeps_its_outcomes) {
  // Nothing is expected to listen on port 1, so the connection fails at once instead of timing
  // out.
  const std::string unreachable = "https://127.0.0.1:1/latest.json";
  publish("2.0.0", "package", "2.0.0");
  server_->set_route("/204", {{"status", 204}, {"body", ""}});
  server_->set_route("/500", {{"status", 500}, {"body", "oops"}});
  server_->set_route("/404", {{"status", 404}, {"body", "none"}});
  server_->set_route("/bad-json", {{"body", "{not json"}});
  server_->set_route("/not-manifest", {{"body", R"({"version":"2.0.0","signature":"s"})"}});
  server_->set_route("/v-version", {{"body", R"({"version":"v2.0.0","url":"https://h/p","signature":"s"})"}});
  server_->set_route("/to-http", {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:1/latest.json"}}}});
  // One byte arrives and then nothing for 6 seconds, longer than the stall timeout of 2. The next
  // route closes the connection after 10 of 5,000 bytes, so that the two kinds of broken transfer
  // can be told apart.
  server_->set_route("/slow", {{"body", std::string(1000, ' ')}, {"stall_after", 1}, {"stall", 6}});
  server_->set_route("/drop", {{"body", std::string(5000, ' ')}, {"drop_after", 10}});
  const std::string prefix = "Could not check for updates: ";
  struct Case {
    std::vector<std::string> paths;  // "!" stands for the unreachable endpoint
    std::string expected;            // the answer's JSON, or "error:" and a text (a prefix of it with "…")
  };
  // A 204 ends the loop with "no update", even if another endpoint follows, and a body that isn't
  // JSON ends it with an error. Failed statuses, failed connections and JSON that isn't a manifest
  // move on to the next endpoint. If none succeeds, a remembered error is reported in preference
  // to the general text: the unreachable endpoint is named although a 404 came after it.
  const Case cases[] = {
      {{"/204", latest}, "null"},
      {{"/500", latest}, "2.0.0"},
      {{"!", "/404"}, "error:" + prefix + "Failed to connect…"},
      {{"/404", "/500"}, "error:" + prefix + "Could not fetch a valid release JSON from the remote"},
      {{"/bad-json", latest}, "error:" + prefix + "error decoding response body: the body is not valid JSON"},
      {{"/not-manifest"}, "error:" + prefix + "the `url` field was not set on the updater response"},
      {{"/not-manifest", latest}, "2.0.0"},
      {{"/v-version"},
       "error:" + prefix + "invalid semantic version \"v2.0.0\": unexpected character 'v' in the major version"},
      {{"/to-http"}, "error:" + prefix + "Protocol \"http\" not supported…"},
      {{"/slow"}, "error:" + prefix + "Operation too slow…"},
      {{"/drop", "/404"}, "error:" + prefix + "transfer closed…"},
      {{}, "error:Updater does not have any endpoints set."},
  };
  for (const auto& c : cases) {
    config_.endpoints.clear();
    for (const auto& p : c.paths) config_.endpoints.push_back(p == "!" ? unreachable : server_->url(p));
    Answer a = check_app_update(services_);
    std::string got =
        a.is_ok() ? (a.value().is_null() ? "null" : a.value()["version"].get<std::string>()) : "error:" + a.error();
    if (c.expected.ends_with("…")) {
      // The ellipsis takes several bytes in UTF-8, so its own size is cut off, not one character.
      const std::string head = c.expected.substr(0, c.expected.size() - std::string("…").size());
      EXPECT_TRUE(got.starts_with(head)) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
  // Four lists name the manifest second, but the 204 and the invalid JSON stop before reaching it,
  // which leaves two requests.
  EXPECT_TRUE(server_->requests_to(latest).size() == 2u) << "asked only after a 500 and after a non-manifest";
}

TEST_F(UpdateServerTest, versions_and_platforms_decide_whether_there_is_an_update) {
  struct Case {
    std::string current, release;
    json platforms;
    std::string expected;
  };
  const json deb = {{"linux-x86_64-deb", {{"url", "https://x/p"}, {"signature", "s"}}}};
  const json plain = {{"linux-x86_64", {{"url", "https://x/p"}, {"signature", "s"}}}};
  const json windows = {{"windows-x86_64-nsis", {{"url", "https://x/p"}, {"signature", "s"}}}};
  // The version is compared before a platform is looked for: 0.9.0 with a Windows package alone is
  // "no update", while 2.0.0 with the same package is an error. Build metadata alone makes a newer
  // release, as in 1.0.0+1 to 1.0.0+2, and a release candidate of the running version does not.
  const Case cases[] = {
      {"1.0.0", "1.0.0", deb, "null"},
      {"1.0.0", "0.9.0", deb, "null"},
      {"1.0.0+1", "1.0.0+2", deb, "1.0.0+2"},
      {"1.0.0", "1.0.0-rc.1", deb, "null"},
      {"1.0.0", "1.0.1", plain, "1.0.1"},
      {"1.0.0", "0.9.0", windows, "null"},
      {"1.0.0", "2.0.0", windows,
       "Could not check for updates: None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were "
       "found in the response `platforms` object"},
  };
  for (const auto& c : cases) {
    config_.current_version = *parse_semver(c.current);
    // The download URLs in these manifests point nowhere, which does no harm because a check
    // doesn't fetch the package.
    server_->set_route(latest, {{"body", json{{"version", c.release}, {"platforms", c.platforms}}.dump()}});
    Answer a = check_app_update(services_);
    std::string got = a.is_ok() ? (a.value().is_null() ? "null" : a.value()["version"].get<std::string>()) : a.error();
    EXPECT_EQ(got, c.expected) << c.current << " -> " << c.release;
  }
}

TEST_F(UpdateServerTest, download_keeps_the_verified_package_and_reports_progress_in_steps) {
  // The program is padded with zeros to 1,048,576 bytes, four progress steps exactly, so that
  // several events are due.
  std::string package = testing::fake_installer_bytes();
  package.resize(1'048'576, '\0');
  // Signing for "v2.0.0" and announcing "2.0.0" shows that the leading "v" makes no difference in
  // the full download either.
  publish("2.0.0", package, "v2.0.0");
  Answer a = download_app_update(services_, "2.0.0");
  ASSERT_TRUE(a.is_ok()) << a.error();
  EXPECT_TRUE(a.value().is_null());
  EXPECT_EQ(kept_version(), "2.0.0");
  auto seen = events();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().dump(), R"({"downloaded":1048576,"total":1048576})");
  uint64_t last = 0;
  for (const auto& e : seen) {
    const uint64_t at = e["downloaded"].get<uint64_t>();
    // Each event is at least one step after the one before, unless it marks the end. The next
    // check gives the upper bound: a step can be overshot by less than the one piece of up to
    // 16,384 bytes that crosses it.
    EXPECT_TRUE(at == 1'048'576 || at - last >= 262'144) << at;
    EXPECT_LT(at - last, 262'144u + 16'384u);
    last = at;
  }
  auto asked = server_->requests_to("/pkg/2.0.0");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["headers"]["Accept"], "application/octet-stream");

  // The kept version again: no request, no event.
  const auto requests_before = server_->requests().size();
  // A download of the kept version must succeed without touching the server or the progress
  // callback, so both counts are taken before the call.
  const auto events_before = events().size();
  EXPECT_TRUE(download_app_update(services_, "2.0.0").is_ok());
  EXPECT_EQ(server_->requests().size(), requests_before);
  EXPECT_EQ(events().size(), events_before);
}

TEST_F(UpdateServerTest, a_content_length_that_is_no_number_downloads_without_a_total) {
  std::string package = testing::fake_installer_bytes();
  package.resize(600'000, '\0');
  // "12abc" is there because a lenient parser would read it as 12. The slot and the events are
  // emptied in each round; otherwise the second download would find 2.0.0 already kept and do
  // nothing.
  for (const char* length : {"abc", "-5", "12abc"}) {
    *kept_.lock() = std::nullopt;
    {
      std::lock_guard lock(events_mutex_);
      events_.clear();
    }
    publish("2.0.0", package, "2.0.0");
    // This replaces the route that publish() has just set and adds the false length to it.
    server_->set_route("/pkg/2.0.0",
                       {{"body_file", (*dir_ / "package-2.0.0").string()}, {"chunk", 16384}, {"length", length}});
    Answer a = download_app_update(services_, "2.0.0");
    ASSERT_TRUE(a.is_ok()) << length << ": " << a.error();
    EXPECT_EQ(kept_version(), "2.0.0") << length;
    auto seen = events();
    // Without a total there is no event at the end. 600,000 bytes pass two steps, at 262,144 and
    // 524,288, and pieces of 16,384 bytes land on both exactly.
    ASSERT_EQ(seen.size(), 2u) << length;
    for (const auto& e : seen) EXPECT_TRUE(e["total"].is_null()) << length << ": " << e.dump();
    EXPECT_EQ(seen.back()["downloaded"], 524'288) << length;
  }
}

TEST_F(UpdateServerTest, a_body_shorter_than_its_content_length_fails) {
  const std::string package = testing::fake_installer_bytes();
  publish("2.0.0", package, "2.0.0");
  // The header promises 10 bytes more than are sent. The transfer itself must fail, so a cut-off
  // package isn't kept.
  server_->set_route("/pkg/2.0.0", {{"body_file", (*dir_ / "package-2.0.0").string()},
                                    {"length", std::to_string(package.size() + 10)}});
  const std::string failed = error_of(download_app_update(services_, "2.0.0"));
  EXPECT_TRUE(failed.starts_with("Update download failed: ")) << failed;
  EXPECT_EQ(kept_version(), std::nullopt);
}

TEST_F(UpdateServerTest, download_failures_keep_nothing_new) {
  // An older update is already in the slot, and every failure below must leave it there.
  keep("1.5.0", testing::fake_installer_bytes());
  const std::string prefix = "Update download failed: ";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string asked;
    std::string expected;
  };
  const std::string package = testing::fake_installer_bytes();
  // The lambdas refer to `package` and the fixture, so both must outlive the table. Those that
  // alter a route call publish() first, because it sets the good routes that are then replaced.
  const Case cases[] = {
      {"404",
       [&] {
         publish("2.0.0", package, "2.0.0");
         server_->set_route("/pkg/2.0.0", {{"status", 404}, {"body", "gone"}});
       },
       "2.0.0", prefix + "`Download request failed with status: 404 Not Found`"},
      {"signed for another version", [&] { publish("2.0.0", package, "2.0.1"); }, "2.0.0",
       prefix + "The update was signed for version 2.0.1 but the update endpoint announced version 2.0.0. The "
                "endpoint response may have been tampered with to force installing a different release."},
      {"no signed version",
       [&] {
         publish("2.0.0", package, "2.0.0");
         // This manifest uses the top-level form, and its signature is valid for the package. The
         // signed comment has no version, so the version rule is what refuses it.
         server_->set_route(latest, {{"body", json{{"version", "2.0.0"},
                                                   {"url", server_->url("/pkg/2.0.0")},
                                                   {"signature", key_->sign(package, "timestamp:1\tfile:x")}}
                                                  .dump()}});
       },
       "2.0.0",
       prefix + "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
                "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`."},
      {"release changed", [&] { publish("2.1.0", package, "2.1.0"); }, "2.0.0",
       "The available release changed. Check for updates again."},
      {"no update any more",
       [&] {
         // The release was withdrawn after the user was told of it. The text is the same as for a
         // changed release, without the prefix for failed downloads.
         server_->set_route(latest, {{"status", 204}, {"body", ""}});
       },
       "2.0.0", "The available release changed. Check for updates again."},
      {"check fails",
       [&] {
         // The body is valid JSON but an array. The error keeps the prefix of the check, because
         // the download hasn't started.
         server_->set_route(latest, {{"body", "[1]"}});
       },
       "2.0.0", "Could not check for updates: the updater response is not a JSON object"},
      {"redirect to http",
       [&] {
         publish("2.0.0", package, "2.0.0");
         server_->set_route("/pkg/2.0.0", {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:1/p"}}}});
       },
       "2.0.0", prefix + "Protocol \"http\" not supported or disabled in libcurl"},
  };
  for (const auto& c : cases) {
    // The routes are changed just before the call, since later rows overwrite those of earlier
    // ones.
    c.arrange();
    Answer a = download_app_update(services_, c.asked);
    EXPECT_EQ(error_of(a), c.expected) << c.name;
    EXPECT_EQ(kept_version(), "1.5.0") << c.name;
  }
}

TEST_F(UpdateServerTest, an_endless_package_is_cut_at_the_cap_and_a_stalled_one_times_out) {
  const std::string package = testing::fake_installer_bytes();
  publish("2.0.0", package, "2.0.0");
  // The cap is 2,097,152 bytes and the server offers 64 MiB, so the transfer has to be stopped by
  // the client.
  config_.max_package_bytes = 2 * 1024 * 1024;
  server_->set_route("/pkg/2.0.0", {{"endless", 64 * 1024 * 1024}, {"chunk", 65536}});
  EXPECT_EQ(error_of(download_app_update(services_, "2.0.0")),
            "Update download failed: the response is larger than 2097152 bytes and was cut off");
  // Half of the body arrives and then nothing for 8 seconds, which is beyond the stall timeout of
  // 2.
  server_->set_route("/pkg/2.0.0", {{"body", std::string(100'000, 'x')}, {"stall_after", 50'000}, {"stall", 8}});
  const std::string stalled = error_of(download_app_update(services_, "2.0.0"));
  EXPECT_TRUE(stalled.starts_with("Update download failed: Operation too slow")) << stalled;
  EXPECT_EQ(kept_version(), std::nullopt);
}

TEST_F(UpdateServerTest, a_second_download_while_one_runs_is_refused_at_once) {
  std::string package = testing::fake_installer_bytes();
  package.resize(400'000, '\0');
  publish("2.0.0", package, "2.0.0");
  // 400,000 bytes make 25 pieces, and a delay of 0.03 seconds for each stretches the download to
  // roughly 0.75 seconds. The calls below must fall within that time.
  server_->set_route("/pkg/2.0.0",
                     {{"body_file", (*dir_ / "package-2.0.0").string()}, {"chunk", 16384}, {"chunk_delay", 0.03}});
  // Starts as a failure, so a thread that never stores an answer can't pass for a success.
  Answer first = Answer::fail("not run");
  std::thread running([&] { first = download_app_update(services_, "2.0.0"); });
  // A request for the package proves that the first download holds the permit. Without this wait
  // the second call might take the permit first.
  for (int i = 0; i < 400 && server_->requests_to("/pkg/2.0.0").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto requests_before = server_->requests().size();
  // EXPECT is used until the join, because an ASSERT would leave the function with the thread
  // still running, and destroying a joinable thread ends the process.
  EXPECT_EQ(error_of(download_app_update(services_, "2.0.0")), "An update is already in progress.");
  EXPECT_EQ(error_of(install_app_update(services_, "2.0.0")), "An update is already in progress.");
  EXPECT_EQ(server_->requests().size(), requests_before);
  // The join must come before `first` is read, as the other thread writes it.
  running.join();
  EXPECT_TRUE(first.is_ok()) << first.error();
  EXPECT_EQ(kept_version(), "2.0.0");
}

TEST_F(UpdateServerTest, restart_now_installs_the_kept_update_with_a_relaunch) {
  keep("2.0.0", testing::fake_installer_bytes());
  Answer a = install_app_update(services_, "2.0.0");
  ASSERT_TRUE(a.is_ok()) << a.error();
  // A folder name with blanks stays one argument, which shows that no shell splits it on the way.
  EXPECT_EQ(installer_argv(),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--remember", "a folder with spaces"}));
  EXPECT_EQ(ended_, 1);
  // Restarting now asks the application to restart as well as starting the installer; the
  // installation at quit does not.
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(kept_version(), std::nullopt);
  EXPECT_TRUE(server_->requests().empty()) << "a kept update is installed without asking the server";
}

TEST_F(UpdateServerTest, restart_now_for_a_newer_version_drops_the_kept_one_and_downloads) {
  keep("1.9.0", testing::fake_installer_bytes());
  publish("2.0.0", testing::fake_installer_bytes(), "2.0.0");
  Answer a = install_app_update(services_, "2.0.0");
  ASSERT_TRUE(a.is_ok()) << a.error();
  EXPECT_EQ(server_->requests_to("/pkg/2.0.0").size(), 1u);
  EXPECT_FALSE(events().empty());
  // Six arguments: the four switches of a relaunch and the application's own two.
  EXPECT_EQ(installer_argv().size(), 6u);
  EXPECT_EQ(kept_version(), std::nullopt);
}

TEST_F(UpdateServerTest, installing_refuses_while_an_operation_runs_and_keeps_the_update) {
  keep("2.0.0", testing::fake_installer_bytes());
  // The flag is set after the update was kept, as when the user starts an operation with an update
  // waiting.
  operation_running_ = true;
  EXPECT_EQ(error_of(install_app_update(services_, "2.0.0")), "Finish the current operation before updating.");
  EXPECT_EQ(kept_version(), "2.0.0");
  install_kept_update(services_);
  EXPECT_EQ(kept_version(), "2.0.0") << "nothing is installed at exit while an operation runs";
  EXPECT_EQ(ended_, 0);
  // No waiting is needed before looking for the record, since no installer was started.
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(UpdateServerTest, a_failed_installation_puts_the_update_back) {
  struct Case {
    std::string package, expected;
  };
  // keep() signs these packages properly, so verification passes and the failure comes from the
  // installation. The last one has the first bytes of an ELF program and is therefore accepted,
  // until the system refuses to run it with error 8.
  const Case cases[] = {
      {"MZ windows installer", "Could not install update: invalid updater binary format"},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi",
       "Could not install update: invalid updater binary format"},
      {"\x7f"
       "ELF but not a program",
       "Could not install update: Exec format error (os error 8)"},
  };
  for (const auto& c : cases) {
    keep("2.0.0", c.package);
    EXPECT_EQ(error_of(install_app_update(services_, "2.0.0")), c.expected);
    // The command takes the update out of the slot before installing, so finding it here means it
    // was put back and the user can try again.
    EXPECT_EQ(kept_version(), "2.0.0");
  }
  EXPECT_EQ(ended_, 0);
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp_)) << "an installer that did not start is removed";
}

TEST_F(UpdateServerTest, an_operation_that_begins_during_the_download_stops_the_installation) {
  publish("2.0.0", testing::fake_installer_bytes(), "2.0.0");
  // The operation begins with the first progress event, after the command has passed its first
  // look at the flag. The flag must be read again once the download is complete, or the installer
  // would run into the operation.
  services_.progress = [this](const Json&) { operation_running_ = true; };
  EXPECT_EQ(error_of(install_app_update(services_, "2.0.0")), "Finish the current operation before updating.");
  EXPECT_EQ(kept_version(), std::nullopt) << "the downloaded pair is dropped, not kept";
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(UpdateServerTest, a_zip_package_installs_its_executable_entry) {
  const auto scratch = *dir_ / "zip";
  std::filesystem::create_directories(scratch);
  // The program is the second entry and its name has no extension, so it has to be found by its
  // content.
  keep("2.0.0",
       testing::zip_archive(scratch, {{"notes.txt", "2.0.0"}, {"sorvane-setup", testing::fake_installer_bytes()}}));
  install_kept_update(services_);
  EXPECT_EQ(installer_argv(), (std::vector<std::string>{"/P", "/UPDATE"}));
  EXPECT_EQ(ended_, 1);
}

TEST_F(UpdateServerTest, an_unconfigured_key_is_named) {
  publish("2.0.0", testing::fake_installer_bytes(), "2.0.0");
  // The key is cleared after SetUp has copied it into config_, and the command reads the
  // configuration afresh, so it sees the empty one.
  config_.pubkey.clear();
  EXPECT_EQ(error_of(download_app_update(services_, "2.0.0")),
            "Update download failed: no update public key is configured in this build");
}

TEST(ThisBuildUpdaterTest, test_settings_replace_the_release_settings) {
  const char* names[] = {"SORVANE_TEST_UPDATE_HOST", "SORVANE_TEST_UPDATE_PUBKEY", "SORVANE_TEST_STALL_SECONDS"};
  // The variables may be set in the environment of the test run, and the release settings apply
  // only without them.
  for (const char* name : names) unsetenv(name);
  auto release = this_build_updater();
  ASSERT_TRUE(release) << release.error().text;
  EXPECT_EQ(release->current_version.text(), "0.1.0");
  EXPECT_EQ(release->platform.target, "linux");
  EXPECT_EQ(release->stall_timeout, std::chrono::seconds(30));
  EXPECT_EQ(release->user_agent, "sorvane-ai-updater/0.1.0");

  setenv(names[0], "127.0.0.1:4443", 1);
  setenv(names[1], "a2V5", 1);
  setenv(names[2], "3", 1);
  auto test = this_build_updater();
  // Cleared before the assertions, so that a failing one doesn't leave the settings behind for
  // later tests.
  for (const char* name : names) unsetenv(name);
  ASSERT_TRUE(test) << test.error().text;
  // The test host, port included, replaces the host in the URL alone: the scheme stays https and
  // the path stays that of the release.
  EXPECT_EQ(test->endpoints, std::vector<std::string>{"https://127.0.0.1:4443/sorvane-ai/latest.json"});
  EXPECT_EQ(test->pubkey, "a2V5");
  EXPECT_EQ(test->stall_timeout, std::chrono::seconds(3));
}

TEST_F(UpdateServerTest, at_quit_the_kept_update_is_installed_without_a_relaunch) {
  keep("2.0.0", testing::fake_installer_bytes());
  install_kept_update(services_);
  // Without /R and the arguments after it the installer doesn't start the application again, which
  // is right when the user has just quit it.
  EXPECT_EQ(installer_argv(), (std::vector<std::string>{"/P", "/UPDATE"}));
  EXPECT_EQ(ended_, 1);
  EXPECT_EQ(restarts_, 0);
  EXPECT_EQ(kept_version(), std::nullopt);
}

TEST_F(UpdateServerTest, at_quit_nothing_happens_while_an_update_is_busy_and_a_failure_is_one_line) {
  keep("2.0.0", testing::fake_installer_bytes());
  {
    // Holding the permit plays a running update until the end of this block. The installation at
    // quit gives up at once instead of waiting, and the update stays kept.
    auto busy = permit_.try_take();
    install_kept_update(services_);
    EXPECT_EQ(kept_version(), "2.0.0");
    EXPECT_EQ(ended_, 0);
  }
  std::string package = testing::fake_installer_bytes();
  // A fresh update is kept and one bit of its package is then flipped in the slot, so the
  // signature no longer fits. This shows that the package is verified again at installation, not
  // just after the download.
  keep("2.0.0", package);
  (*kept_.lock())->package[100] ^= 1;  // no longer what was signed
  // A temporary file takes the place of the error output, so that the message can be read back.
  std::FILE* errors = std::tmpfile();
  install_kept_update(services_, errors);
  // Going back to the start is also what C requires between writing to a stream and reading from
  // it.
  std::rewind(errors);
  char line[512] = {0};
  const size_t n = std::fread(line, 1, sizeof line - 1, errors);
  std::fclose(errors);
  // The whole output is compared, so a second line or a missing line end would fail as well.
  EXPECT_EQ(std::string(line, n), "Could not install update 2.0.0 on quit: The signature verification failed\n");
  EXPECT_EQ(ended_, 0);
  // Unlike a failed "restart now", a failure at quit doesn't put the update back.
  EXPECT_EQ(kept_version(), std::nullopt);
}

TEST_F(UpdateServerTest, a_poisoned_slot_is_answered_with_its_text) {
  try {
    // The exception leaves the block while the slot is locked, and unlocking during that unwinding
    // marks it as poisoned. Later commands must then answer with an error, since the content may
    // be half changed.
    auto slot = kept_.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(error_of(download_app_update(services_, "2.0.0")), poisoned);
  EXPECT_EQ(error_of(install_app_update(services_, "2.0.0")), poisoned);
  // Both commands failed after taking the permit. If either had held on to it, further updates
  // would be refused as already in progress.
  EXPECT_TRUE(permit_.try_take().has_value()) << "the permit is given back";
}

}  // namespace
}  // namespace sorvane::app_update
