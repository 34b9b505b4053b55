/*
 * Checks how the shell serves its page and talks to it: asset requests with their security policy,
 * bridge messages from admission to reply, events and channels back to the page, and the restart
 * of the program. The asset tests use either the embedded table or a small one built by hand.
 * Bridge tests send JSON text through a fixture to a table of small commands and wait for the
 * parsed reply, while channel tests queue their jobs and deliver them when the test turns the
 * loop. The restart test depends on a static initialiser that runs before main and ends the
 * process when an environment variable is set, so a restarted copy runs no tests.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

#include "config/app_config.h"
#include "config/embedded.h"
#include "config/permissions.h"
#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "shell/desktop.h"
#include "shell/startup.h"

namespace sorvane::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes brotli(std::string_view text) {
  // The size goes in as the room available and comes back as the bytes written, so the buffer
  // starts at the upper bound and is cut afterwards. Bytes left beyond the end would become part
  // of the asset.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  Bytes out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The parts are the asset table, the base policy, and the hash source that ends up in the
// script-src of served HTML.
AssetStore embedded_store() {
  return {config::embedded_assets(), config::app_configuration().content_security_policy, config::script_hash_source()};
}

// The served name is what the response reports. It can keep the spelling of the request, such as
// "assets/./", instead of the plain file name.
struct PathCase {
  std::string_view path;
  std::string_view served_name;
  std::string_view content_type;
};

// One leading slash is removed, so "//mark.svg" reports "/mark.svg", and a trailing slash is
// dropped. Percent escapes are decoded in either letter case, and a name such as "index" also
// finds its .html file. What matches nothing gets index.html rather than an error, so the page can
// be opened at any address of its own.
TEST(ServeAsset, ResolvesPathsWithItsFallbacks) {
  const PathCase cases[] = {
      {"/", "index.html", "text/html"},
      {"", "index.html", "text/html"},
      {"/index", "index.html", "text/html"},
      {"/index.html", "index.html", "text/html"},
      {"/assets/index-DRw8gnVQ.js/", "assets/index-DRw8gnVQ.js", "text/javascript"},
      {"/assets/./index-D-UNO3zq.css", "assets/./index-D-UNO3zq.css", "text/css"},
      {"/mark%2Esvg", "mark.svg", "image/svg+xml"},
      {"/mark%2esvg", "mark.svg", "image/svg+xml"},
      {"//mark.svg", "/mark.svg", "image/svg+xml"},
      {"/assets\\index-DRw8gnVQ.js", "assets\\index-DRw8gnVQ.js", "text/javascript"},
      {"/assets%5Cindex-D-UNO3zq.css", "assets\\index-D-UNO3zq.css", "text/css"},
      {"/assets/../mark.svg", "index.html", "text/html"},  // ".." is a component, not a step up
      {"/pictures/holiday.png", "index.html", "text/html"},
      {"/%FF%FEmark.svg", "index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto response = serve_asset(c.path, embedded_store());
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->served_name, c.served_name) << c.path;
    EXPECT_EQ(response->content_type, c.content_type) << c.path;
    // The policy goes with the content type and not with the path: a missing picture answered with
    // index.html carries one too.
    EXPECT_EQ(response->content_security_policy.has_value(), c.content_type == "text/html") << c.path;
    EXPECT_FALSE(response->body.empty()) << c.path;
  }
}

TEST(ServeAsset, AnswersTheFilesThemselves) {
  const auto document = text_of(serve_asset("/", embedded_store())->body);
  EXPECT_TRUE(document.starts_with("<!doctype html>")) << document;
  EXPECT_NE(document.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(document.find("<title>Sorvane AI</title>"), std::string::npos);
  // Script and stylesheet come first in the head, before the meta elements and the title.
  const auto script = document.find("<script type=\"module\" crossorigin src=\"/assets/index-DRw8gnVQ.js\">");
  const auto sheet = document.find("<link rel=\"stylesheet\" crossorigin href=\"/assets/index-D-UNO3zq.css\">");
  const auto charset = document.find("<meta charset=\"utf-8\"");
  // A failed find gives the largest possible position, so without this check and the next, a
  // missing stylesheet would still pass as coming after the script.
  ASSERT_NE(script, std::string::npos);
  ASSERT_NE(sheet, std::string::npos);
  EXPECT_LT(script, sheet);
  EXPECT_LT(sheet, charset);
  EXPECT_LT(charset, document.find("<title>"));

  EXPECT_TRUE(text_of(serve_asset("/mark.svg", embedded_store())->body).starts_with("<svg"));
}

TEST(ServeAsset, PolicyHeaderCarriesTheScriptHashOnlyOnHtml) {
  const std::string hash(config::script_hash_source());
  // The opening quote and "sha256-" make 8 characters, the Base64 of a 32-byte digest makes 44,
  // and the closing quote is one more: 53. The quotes are part of a CSP source expression.
  ASSERT_EQ(hash.size(), 53u);
  EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("'"));
  const auto document = serve_asset("/", embedded_store());
  EXPECT_EQ(*document->content_security_policy,
            "default-src 'self'; connect-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "script-src 'self' " +
                hash);
  // A script, a stylesheet and an image stand for the responses that are not HTML and must come
  // without a policy.
  for (auto path : {"/assets/index-DRw8gnVQ.js", "/assets/index-D-UNO3zq.css", "/mark.svg"})
    EXPECT_FALSE(serve_asset(path, embedded_store())->content_security_policy) << path;
}

// A browser compares this hash with the exact text of an inline script, so changing a single byte
// of the script without its hash would stop it from running.
TEST(ServeAsset, ScriptHashIsTheDigestOfTheInjectedScript) {
  const auto script = config::shell_script();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  // 32 digest bytes encode to 44 characters plus a terminating zero, which fits in 64. The
  // returned length leaves out the zero, so the string built below does not contain it.
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  EXPECT_EQ(config::script_hash_source(), "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'");
  EXPECT_NE(script.find("__SORVANE__"), std::string_view::npos);
}

// An asset that cannot be decompressed is passed over like one that is absent, and the search goes
// on to the fallbacks. "/broken" first leads to /broken.html, which is cut in half, and so ends at
// index.html like the others.
TEST(ServeAsset, CorruptEntriesCountAsMissing) {
  const Bytes document = brotli("<!doctype html><p>page</p>");
  const Bytes broken_svg = {0x1b, 0xff, 0x00, 0x13, 0x37, 0x42};
  Bytes truncated = brotli("<!doctype html><p>other page, long enough to be cut in the middle</p>");
  truncated.resize(truncated.size() / 2);
  const config::EmbeddedAsset table[] = {
      {"/index.html", document}, {"/mark.svg", broken_svg}, {"/broken.html", truncated}};
  const AssetStore store{table, "default-src 'self'", "'sha256-x'"};

  for (auto path : {"/mark.svg", "/broken", "/broken.html"}) {
    auto response = serve_asset(path, store);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->served_name, "index.html") << path;
    EXPECT_EQ(text_of(response->body), "<!doctype html><p>page</p>") << path;
  }

  // With index.html itself unreadable there is nothing left to fall back to, so the answer is
  // empty.
  const config::EmbeddedAsset only_broken[] = {{"/index.html", broken_svg}};
  EXPECT_FALSE(serve_asset("/", AssetStore{only_broken, "", ""}));
  EXPECT_FALSE(brotli_decompress(truncated));
}

TEST(ServeAsset, DecompressesFilesLargerThanOneBuffer) {
  std::string big;
  // The lines add up to 48,890 bytes: 30,000 for the word, space and newline, and 18,890 for the
  // digits. The output has to be collected piece by piece and joined without loss.
  for (int i = 0; i < 5000; ++i) big += "line " + std::to_string(i) + "\n";
  auto out = brotli_decompress(brotli(big));
  ASSERT_TRUE(out);
  EXPECT_EQ(text_of(*out), big);
}

TEST(HtmlPolicy, AddsSelfAndHashesAndReplacesNonces) {
  const std::string_view hashes[] = {"'sha256-A'"};
  std::string plain = "<p></p>";
  // This script-src has no 'self', so it is added before the hash. The next policy already has it,
  // and it must not appear twice.
  EXPECT_EQ(html_policy("default-src 'self'; script-src https://x", hashes, plain),
            "default-src 'self'; script-src https://x 'self' 'sha256-A'");
  EXPECT_EQ(html_policy("script-src 'self' 'wasm-unsafe-eval'", hashes, plain),
            "script-src 'self' 'wasm-unsafe-eval' 'sha256-A'");

  // The document is passed by reference and changed: its placeholders are replaced by nonces, and
  // the policy that is returned names the same nonces. The two belong together, so the document
  // must be sent with the policy from the same call.
  std::string document = std::string("<script nonce=\"") + std::string(script_nonce_placeholder) +
                         "\"></script><style nonce=\"" + std::string(style_nonce_placeholder) + "\"></style>";
  const std::string policy = html_policy("style-src 'self'", hashes, document);
  EXPECT_EQ(document.find("__SORVANE_"), std::string::npos) << document;
  // The 7 skips the characters of nonce=" itself. The script tag comes first in the document, so
  // the first nonce found is the script's.
  const auto nonce_at = document.find("nonce=\"") + 7;
  const std::string script_nonce = document.substr(nonce_at, document.find('"', nonce_at) - nonce_at);
  // The base policy has no script-src, so one is created, starting with 'self'. In style-src
  // below, the nonce follows 'self' directly: the script hash is not put there.
  EXPECT_NE(policy.find("script-src 'self' 'sha256-A' 'nonce-" + script_nonce + "'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("style-src 'self' 'nonce-"), std::string::npos) << policy;
}

// The result is the text of a refusal, and an empty result means admitted. A shell command needs
// three things at once: a grant, the window "main" and the program's own page. The same granted
// command is tried with each of the last two missing.
TEST(Admission, OnlyGrantedShellCommandsOfWindowMainFromItsOwnPage) {
  const auto grants = config::bridge_grants();
  ASSERT_EQ(grants.size(), 7u);
  EXPECT_FALSE(admission_refusal("plugin:event|listen", grants, "main", true));
  EXPECT_FALSE(admission_refusal("plugin:window|internal_toggle_maximize", grants, "main", true));
  EXPECT_FALSE(admission_refusal("plugin:sentry|scope", grants, "main", true));
  EXPECT_EQ(admission_refusal("plugin:event|listen", grants, "other", true),
            "Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(admission_refusal("plugin:event|listen", grants, "main", false),
            "Command plugin:event|listen not allowed by ACL");
  // "listen2" begins with a granted name and is still refused, so names are compared whole.
  for (auto refused : {"plugin:event|emit", "plugin:updater|check", "plugin:window|close", "plugin:event|listen2",
                       "plugin:", "plugin:path|resolve_directory"})
    EXPECT_EQ(admission_refusal(refused, grants, "main", true),
              "Command " + std::string(refused) + " not allowed by ACL");
  // The program's own commands need no grant.
  EXPECT_FALSE(admission_refusal("scan", {}, "main", true));
  // A misspelled program command passes admission, even from another window. It is the later
  // lookup that answers "not found", as the bridge test below shows.
  EXPECT_FALSE(admission_refusal("scna", grants, "other", true));
}

// In a row, the outer function reads the arguments and returns the work to run. The work captures
// what it needs by value, so it does not depend on the reader when it runs as a task.
const CommandRows test_table{
    {"ping", Run::at_once, [](const ArgReader&) -> Work { return [](CommandContext&) { return Answer::ok("pong"); }; }},
    {"later", Run::task,
     [](const ArgReader& r) -> Work {
       const auto n = r.required<std::uint64_t>("n");
       return [n](CommandContext&) { return Answer::ok(n * 2); };
     }},
    // How many members the object "o" holds, as the bridge read it.
    {"members", Run::at_once,
     [](const ArgReader& r) -> Work {
       const std::size_t n = r.required<Json>("o").size();
       return [n](CommandContext&) { return Answer::ok(n); };
     }},
    // Sends each word of "words" on its channel "initial", then answers how many it sent.
    {"tell", Run::task,
     [](const ArgReader& r) -> Work {
       const ChannelId id = decode_channel(r, "initial");
       auto words = r.required<std::vector<std::string>>("words");
       // The channel is opened when the work runs. While the arguments are read, only its id is
       // decoded, so a malformed id is reported before any word is sent.
       return [id, words = std::move(words)](CommandContext& context) {
         const Channel channel = context.open_channel(id);
         for (const auto& word : words) channel.send(word);
         return Answer::ok(words.size());
       };
     }},
};

class BridgeTest : public ::testing::Test {
 protected:
  // The reply text of one message, waiting for tasks.
  Json send(std::string_view message, bool own_page = true, ChannelOpener open_channel = unheard_channels()) {
    // The answer may come from another thread, so it travels through a promise and get() waits for
    // it. The bridge must answer exactly once: a second answer would make set_value throw, and
    // none would leave the test waiting forever.
    std::promise<std::string> answered;
    auto reply = answered.get_future();
    bridge.handle(
        message, own_page, [&answered](Answer a) { answered.set_value(reply_envelope(a)); }, std::move(open_channel));
    return Json::parse(reply.get());
  }
  Json call(std::string_view cmd, Json args = Json::object(), bool own_page = true,
            ChannelOpener open_channel = unheard_channels()) {
    return send(dump_json(Json{{"cmd", cmd}, {"args", args}}), own_page, std::move(open_channel));
  }

  platform::ScriptedDialogs dialogs;
  OperationFlags flags;
  // The order of these members matters: the dispatcher takes the dialogs and flags, and the bridge
  // takes the dispatcher. Members are built from top to bottom and destroyed in reverse, so what
  // is passed on exists first.
  Dispatcher dispatcher{test_table, dialogs, flags};
  Bridge bridge{dispatcher, config::bridge_grants(), "main"};
};

TEST_F(BridgeTest, RunsProgramCommandsAndRefusesTheRest) {
  EXPECT_EQ(call("ping"), (Json{{"ok", "pong"}}));
  // A message may leave out "args" when the command needs none.
  EXPECT_EQ(send(R"({"cmd":"ping"})"), (Json{{"ok", "pong"}}));
  EXPECT_EQ(call("later", {{"n", 21}}), (Json{{"ok", 42}}));
  EXPECT_EQ(call("later", Json::object()),
            (Json{{"err", "invalid args `n` for command `later`: command later missing required key n"}}));
  EXPECT_EQ(call("scna"), (Json{{"err", "Command scna not found"}}));
  // Command names are case-sensitive, so this one is as unknown as the misspelled one above.
  EXPECT_EQ(call("Ping"), (Json{{"err", "Command Ping not found"}}));
  EXPECT_EQ(call("plugin:event|emit", {{"event", "progress"}}),
            (Json{{"err", "Command plugin:event|emit not allowed by ACL"}}));
  // Granted, but the error-report bridge that serves it is not installed.
  EXPECT_EQ(call("plugin:sentry|envelope", {{"envelope", "{}"}}),
            (Json{{"err", "Command plugin:sentry|envelope not found"}}));
}

TEST_F(BridgeTest, AnObjectKeepsARepeatedKeyForTheReaderOfItsArgument) {
  // The object must reach the command with both "k" members, giving 3; a parser that merged them
  // would give 2.
  EXPECT_EQ(send(R"({"cmd":"members","args":{"o":{"k":1,"k":2,"j":3}}})"), (Json{{"ok", 3}}));
  // In the message itself the first "cmd" counts: "later" doubles 21, and the repeated "ping" is
  // ignored.
  EXPECT_EQ(send(R"({"cmd":"later","args":{"n":21},"cmd":"ping"})"), (Json{{"ok", 42}}));
}

TEST_F(BridgeTest, RefusesMalformedMessagesAndForeignPages) {
  // The messages fail at different steps: no JSON, no object, no command, a command that is not a
  // string, and arguments that are not an object. Only the start of the reply is compared, as the
  // rest depends on the error.
  for (auto message : {"not json", "[]", R"({"args":{}})", R"({"cmd":7})", R"({"cmd":"ping","args":[1]})"}) {
    const Json reply = send(message);
    ASSERT_TRUE(reply.contains("err")) << message;
    EXPECT_TRUE(reply["err"].get<std::string>().starts_with("invalid bridge request")) << message;
  }
  // From a foreign page both kinds of command are refused, but a program command gets its own
  // sentence and a plugin command gets the one used for missing grants.
  EXPECT_EQ(call("ping", Json::object(), false), (Json{{"err", "Command ping not allowed from this page"}}));
  EXPECT_EQ(call("plugin:event|listen", {{"event", "progress"}, {"handler", 1}}, false),
            (Json{{"err", "Command plugin:event|listen not allowed by ACL"}}));
}

TEST_F(BridgeTest, ShellCommandsFromPluginsRunWhenGranted) {
  // The handler receives the argument object itself, so one member gives the answer 1.
  bridge.add_shell_command("plugin:sentry|scope", [](const Json& args) { return Answer::ok(args.size()); });
  bridge.add_shell_command("plugin:sentry|extra", [](const Json&) { return Answer::ok(); });
  EXPECT_EQ(call("plugin:sentry|scope", {{"scope", Json::object()}}), (Json{{"ok", 1}}));
  // Adding a command does not grant it. It is refused before its handler is looked up.
  EXPECT_EQ(call("plugin:sentry|extra"), (Json{{"err", "Command plugin:sentry|extra not allowed by ACL"}}));
}

// Listening answers with a subscription id, counted from 1 across all event names. The handler
// number is chosen by the page and is separate from it: here subscription 1 belongs to handler 7.
TEST_F(BridgeTest, EventSubscriptionsDeliverToTheirHandlers) {
  const Json first =
      call("plugin:event|listen", {{"event", "progress"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  const Json second = call("plugin:event|listen", {{"event", "phase"}, {"handler", 9}});
  ASSERT_EQ(first, (Json{{"ok", 1}}));
  ASSERT_EQ(second, (Json{{"ok", 2}}));

  auto progress = bridge.events().deliveries("progress", Json::array({3, 4096}));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].handler, 7u);
  EXPECT_EQ(progress[0].message, R"({"event":"progress","id":1,"payload":[3,4096]})");
  // The event name must match as a whole; ending in "progress" is not enough.
  EXPECT_TRUE(bridge.events().deliveries("comparison-progress", nullptr).empty());

  // Unsubscribing goes by the subscription id, not the handler. The subscription to "phase" is
  // untouched and still delivers until everything is cleared.
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "progress"}, {"eventId", 1}}), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(bridge.events().deliveries("progress", 1).empty());
  EXPECT_EQ(bridge.events().deliveries("phase", "Organizing storage").size(), 1u);
  bridge.events().clear();
  EXPECT_TRUE(bridge.events().deliveries("phase", "Organizing storage").empty());

  EXPECT_EQ(call("plugin:event|listen", {{"event", "progress"}, {"handler", "x"}}),
            (Json{{"err", "invalid args `handler` for command `listen`: invalid type: string \"x\", expected u32"}}));
  // Ids are unsigned 32-bit numbers, so a negative one is reported as an invalid value, while the
  // string above is an invalid type.
  EXPECT_EQ(
      call("plugin:event|unlisten", {{"event", "progress"}, {"eventId", -1}}),
      (Json{{"err", "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected u32"}}));
  EXPECT_EQ(call("plugin:event|listen", {{"event", "bad name"}, {"handler", 1}}),
            (Json{{"err",
                   "invalid args `event` for command `listen`: Event name must include only alphanumeric "
                   "characters, `-`, `/`, `:` and `_`."}}));
}

// Page channels over a main loop the test turns by hand.
class PageChannelsTest : public ::testing::Test {
 protected:
  void turn() {
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard lock(mutex);
      // The jobs are taken out under the lock and run after it is released. A job that posts
      // another would otherwise lock the same mutex twice; what it posts waits for the next turn.
      jobs.swap(queue);
    }
    for (auto& job : jobs) job();
  }
  std::mutex mutex;
  std::vector<std::function<void()>> queue;
  std::vector<std::pair<std::uint32_t, std::string>> delivered;
  // An optional lets a test destroy the channels while copies of a Channel still exist. It is
  // declared last, so it is destroyed before the queue and the list that its two functions refer
  // to.
  std::optional<PageChannels> channels{
      std::in_place,
      [this](std::function<void()> job) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(job));
      },
      [this](std::uint32_t handler, const std::string& message) { delivered.emplace_back(handler, message); }};
};

TEST_F(PageChannelsTest, MessagesReachTheCallbackInOrderOnTheMainLoopOnly) {
  const Channel channel = channels->opener()(ChannelId{5});
  EXPECT_EQ(channel.id, ChannelId{5});
  channel.send(Json{{"rows", Json::array({1})}});
  channel.send("second");
  // Sending only queues a job. Nothing may reach the page until the main loop turns.
  EXPECT_TRUE(delivered.empty());
  turn();
  using Seen = std::vector<std::pair<std::uint32_t, std::string>>;
  // Messages arrive as JSON text, so the plain string keeps its quotes.
  EXPECT_EQ(delivered, (Seen{{5u, R"({"rows":[1]})"}, {5u, R"("second")"}}));
}

TEST_F(PageChannelsTest, AReloadDropsTheEarlierDocumentsMessages) {
  const Channel before = channels->opener()(ChannelId{1});
  before.send("sent before the reload");
  // The first message is already queued at this point and must still be dropped, so whether its
  // document is current is decided when the job runs. The new channel uses the same id 1, which
  // means the id alone cannot tell the two documents apart.
  channels->new_document();
  before.send("sent after the reload");
  const Channel after = channels->opener()(ChannelId{1});
  after.send("new page");
  turn();
  using Seen = std::vector<std::pair<std::uint32_t, std::string>>;
  EXPECT_EQ(delivered, (Seen{{1u, R"("new page")"}}));
  // A channel that outlives the shell's channels sends into nothing.
  after.send("late");
  // The late message is queued before the channels are destroyed, and its job runs afterwards. It
  // must notice that they are gone, so the count stays at one.
  channels.reset();
  turn();
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(BridgeTest, ACommandSendsOnTheChannelOfItsRequest) {
  std::mutex mutex;
  std::vector<Json> sent;
  ChannelOpener recording = [&](ChannelId id) {
    // The id is copied because it is a parameter that ends when the opener returns, while the
    // channel lives on. The lock is there because a task may send from another thread.
    return Channel{id, [&, id](Json message) {
                     std::lock_guard lock(mutex);
                     sent.push_back(Json{{"channel", id.handle}, {"payload", message}});
                   }};
  };
  // 4294967295 is the largest unsigned 32-bit value, so this also shows that the id survives the
  // whole way without turning negative or being cut.
  EXPECT_EQ(call("tell", {{"initial", {{"channel", 4294967295u}}}, {"words", {"a", "b", "c"}}}, true, recording),
            (Json{{"ok", 3}}));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (Json{{"channel", 4294967295u}, {"payload", "a"}}));
  EXPECT_EQ(sent[2], (Json{{"channel", 4294967295u}, {"payload", "c"}}));
  // Without a page to hear them the messages go nowhere, and the command still answers.
  EXPECT_EQ(call("tell", {{"initial", {{"channel", 2}}}, {"words", {"x"}}}), (Json{{"ok", 1}}));
  EXPECT_EQ(
      call("tell", {{"initial", 2}, {"words", {"x"}}}, true, recording),
      (Json{{"err", "invalid args `initial` for command `tell`: invalid type: integer `2`, expected a channel"}}));
  // Still the three messages of the first call: the refused request sent nothing, although its
  // words were valid.
  EXPECT_EQ(sent.size(), 3u);
}

TEST(AppOrigin, MatchesOnlyTheAppsOwnOrigin) {
  EXPECT_TRUE(on_app_origin("sorvane://localhost/index.html"));
  EXPECT_TRUE(on_app_origin("sorvane://localhost"));
  // This address starts with the origin's text, but its host goes on after it. The host has to end
  // there or be followed by the path.
  EXPECT_FALSE(on_app_origin("sorvane://localhost.evil/index.html"));
  EXPECT_FALSE(on_app_origin("sorvane://other/index.html"));
  EXPECT_FALSE(on_app_origin("https://localhost/"));
  EXPECT_FALSE(on_app_origin("about:blank"));
}

// When RestartTest below starts this binary again, the new process only reports how it started:
// 42 when it was given the probe's argument, 43 when not.
const bool restart_probe = [] {
  if (std::getenv("SORVANE_RESTART_PROBE") == nullptr) return false;
  std::ifstream cmdline("/proc/self/cmdline");
  const std::string args(std::istreambuf_iterator<char>(cmdline), {});
  // The kernel ends each argument in cmdline with a zero byte. Searching with that byte included
  // rejects a longer argument that merely begins with the same text. _Exit leaves at once, without
  // running destructors or exit handlers.
  std::_Exit(args.find(std::string("--restart-probe") + '\0') != std::string::npos ? 42 : 43);
}();

TEST(RestartTest, RequestedRestartStartsTheProgramAgainWithItsArguments) {
  startup::restart_if_requested(nullptr);  // nothing requested: returns
  // The restart is requested in a child process, so the request never touches the process that
  // runs the tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("SORVANE_RESTART_PROBE", "1", 1);
    request_restart();
    char self[] = "/proc/self/exe";
    char probe[] = "--restart-probe";
    // The list ends with a null pointer, as exec requires. /proc/self/exe names the running binary
    // wherever it was built, and the variable set above passes to the new program through the
    // environment.
    char* argv[] = {self, probe, nullptr};
    startup::restart_if_requested(argv);
    // Reached only if the restart returns; the 1 then differs from both of the probe's own codes.
    std::_Exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 42 means that the program started again and received its argument, while 43 would mean that it
  // started without it.
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

}  // namespace
}  // namespace sorvane::shell
