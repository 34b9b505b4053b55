/*
 * Checks for a newer release, downloads and verifies its package, and starts its installer, either
 * on a command or when the application ends. Downloads and installations exclude each other
 * through one permit, while a check takes neither the permit nor the kept slot. A download leaves
 * its package in the slot; an installation takes it from there, or fetches it itself when the slot
 * holds nothing suitable. The decode functions read the arguments first and bind the services to
 * the slots and flags only when the work runs.
 */
#include "app_update/update_commands.h"

#include "app_update/update_settings.h"
#include "runtime/events.h"

namespace sorvane::app_update {
namespace {

constexpr std::string_view in_progress_text = "An update is already in progress.";
constexpr std::string_view busy_text = "Finish the current operation before updating.";
constexpr std::string_view release_changed_text = "The available release changed. Check for updates again.";

bool operation_running(const UpdateServices& s) { return s.operation_running->load(); }

// Takes the slot's content out, leaving it empty.
std::optional<KeptUpdate> take_kept(const UpdateServices& s) {
  // A poisoned lock throws here and passes through to the callers, which each catch it.
  auto slot = s.kept->lock();
  std::optional<KeptUpdate> taken = std::move(*slot);
  // Moving out of an optional leaves it engaged with a moved-from value, so without the reset the
  // slot would still seem to hold an update.
  slot->reset();
  return taken;
}

// Puts `pair` into the slot, dropping what it held; false when the lock is poisoned.
bool store_kept(const UpdateServices& s, KeptUpdate pair) {
  // The pair is owned by this call, so when the lock is poisoned the package is dropped with it.
  try {
    auto slot = s.kept->lock();
    *slot = std::move(pair);
    return true;
  } catch (const PoisonedLock&) {
    return false;
  }
}

// The announced release of `version`, downloaded and verified: steps shared by the download and
// the installation when nothing suitable is kept. The error is the command's answer.
platform::Result<KeptUpdate> obtain_update(const UpdateServices& s, const UpdaterConfig& config,
                                           const std::string& version) {
  using platform::Error;
  // The endpoints are asked again, because the caller brings only a version text and the download
  // needs the whole record.
  auto found = fetch_update(config);
  if (!found) return found.error();
  // The texts must match exactly: if the page asked for 1.4.0 and the endpoint now announces
  // 1.4.1, or nothing newer, nothing is downloaded.
  if (!*found || (*found)->version != version)
    return Error{platform::ErrorKind::other, std::string(release_changed_text)};
  auto bytes = download_and_verify(**found, config, s.progress);
  if (!bytes) return Error{platform::ErrorKind::other, "Update download failed: " + bytes.error().text};
  // The record is moved only here, after the download has finished reading it.
  return KeptUpdate{std::move(**found), std::move(*bytes)};
}

}  // namespace

Answer check_app_update(const UpdateServices& s) {
  auto config = s.updater();
  if (!config) return Answer::fail(config.error().text);
  auto found = fetch_update(*config);
  if (!found) return Answer::fail(found.error().text);
  // A null answer tells the page that no newer release exists; it is not a failure.
  if (!*found) return Answer::ok(nullptr);
  return Answer::ok(update_info(**found));
}

Answer download_app_update(const UpdateServices& s, const std::string& version) {
  // The permit lives in this local until the function returns, so every return below gives it
  // back.
  auto permit = s.permit->try_take();
  if (!permit) return Answer::fail(std::string(in_progress_text));
  try {
    auto slot = s.kept->lock();
    // The same version is already kept, so the command succeeds without the network. A different
    // kept version stays in the slot until the new package replaces it, and so survives a failed
    // download.
    if (*slot && (*slot)->record.version == version) return Answer::ok(nullptr);
  } catch (const PoisonedLock&) {
    return Answer::fail(std::string(poisoned_lock_text));
  }
  auto config = s.updater();
  if (!config) return Answer::fail(config.error().text);
  auto pair = obtain_update(s, *config, version);
  if (!pair) return Answer::fail(pair.error().text);
  if (!store_kept(s, std::move(*pair))) return Answer::fail(std::string(poisoned_lock_text));
  return Answer::ok(nullptr);
}

Answer install_app_update(const UpdateServices& s, const std::string& version) {
  auto permit = s.permit->try_take();
  if (!permit) return Answer::fail(std::string(in_progress_text));
  if (operation_running(s)) return Answer::fail(std::string(busy_text));
  std::optional<KeptUpdate> pair;
  try {
    // From here the package belongs to this call alone, and a path that should keep it must store
    // it again.
    pair = take_kept(s);
  } catch (const PoisonedLock&) {
    return Answer::fail(std::string(poisoned_lock_text));
  }
  // A kept package of another version is discarded for good, even if fetching the requested one
  // then fails.
  if (pair && pair->record.version != version) pair.reset();
  auto config = s.updater();
  if (!config) {
    // Failing settings say nothing against the package, so it goes back. The result of storing is
    // ignored because the answer is a failure either way.
    if (pair) store_kept(s, std::move(*pair));
    return Answer::fail(config.error().text);
  }
  if (!pair) {
    auto obtained = obtain_update(s, *config, version);
    if (!obtained) return Answer::fail(obtained.error().text);
    pair = std::move(*obtained);
  }
  // An operation that began while the package was fetched keeps the installer from starting.
  if (operation_running(s)) return Answer::fail(std::string(busy_text));
  auto installed = install_update(pair->record, pair->package, *config, s.hooks, s.app_arguments);
  if (installed) {
    // The installed pair is not stored again, so the exit that follows finds an empty slot and
    // does not install it twice.
    s.request_restart();
    return Answer::ok(nullptr);
  }
  // Kept again, so that a later press or the exit can retry it.
  store_kept(s, std::move(*pair));
  return Answer::fail("Could not install update: " + installed.error().text);
}

void install_kept_update(const UpdateServices& s, std::FILE* errors) {
  if (operation_running(s)) return;
  auto permit = s.permit->try_take();
  // Nobody waits for an answer at exit, so a busy update, a poisoned lock or an empty slot ends
  // this silently.
  if (!permit) return;
  std::optional<KeptUpdate> pair;
  try {
    pair = take_kept(s);
  } catch (const PoisonedLock&) {
    return;
  }
  if (!pair) return;
  // Changed before the installer gets the record, since the user is quitting.
  pair->record.relaunch = false;
  auto config = s.updater();
  // A settings failure is turned into the same result type, so one message below reports both
  // kinds.
  auto installed = config ? install_update(pair->record, pair->package, *config, s.hooks, s.app_arguments)
                          : platform::Result<void>(config.error());
  if (!installed)
    std::fprintf(errors, "Could not install update %s on quit: %s\n", pair->record.version.c_str(),
                 installed.error().text.c_str());
}

UpdateServices& update_services() {
  static UpdateServices services = [] {
    UpdateServices s;
    s.updater = [] {
      // Built on the first call and copied to each caller; a failure is remembered too and
      // returned until the process ends.
      static const platform::Result<UpdaterConfig> built = this_build_updater();
      return built;
    };
    s.progress = [](const Json& payload) { emit("app-update-progress", payload); };
    return s;
  }();
  return services;
}

UpdateServices services_for(UpdateSlots& slots, const OperationFlags& flags) {
  // A copy is bound, so the process-wide set keeps its null slots. The copy points into `slots`
  // and `flags`, which must outlive it.
  UpdateServices s = update_services();
  s.permit = &slots.in_progress;
  s.kept = &slots.kept;
  s.operation_running = &flags.operation_running;
  return s;
}

Work decode_check_app_update(const ArgReader&, UpdateSlots& slots) {
  return [&slots](CommandContext& ctx) { return check_app_update(services_for(slots, ctx.flags)); };
}

Work decode_download_app_update(const ArgReader& args, UpdateSlots& slots) {
  // Read while decoding and captured by value, so the work does not depend on `args` later.
  auto version = args.required<std::string>("version");
  return
      [version, &slots](CommandContext& ctx) { return download_app_update(services_for(slots, ctx.flags), version); };
}

Work decode_install_app_update(const ArgReader& args, UpdateSlots& slots) {
  auto version = args.required<std::string>("version");
  return [version, &slots](CommandContext& ctx) { return install_app_update(services_for(slots, ctx.flags), version); };
}

// The rows and the work they produce hold `slots` by reference, so it must outlive both.
CommandRows commands(UpdateSlots& slots) {
  return {
      {"check_app_update", Run::task, [&slots](const ArgReader& a) { return decode_check_app_update(a, slots); }},
      {"download_app_update", Run::task, [&slots](const ArgReader& a) { return decode_download_app_update(a, slots); }},
      {"install_app_update", Run::task, [&slots](const ArgReader& a) { return decode_install_app_update(a, slots); }},
  };
}

}  // namespace sorvane::app_update
