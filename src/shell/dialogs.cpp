/*
 * Runs GTK's file choosers for command tasks that block on other threads. Each pick builds a
 * Pending, which run() registers in open_ and posts to the main loop; show_chooser() then opens
 * the dialog, and its response fulfils the promise run() waits on. Cancelling, a failed dialog and
 * close() all end in the same nullopt. mutex_ guards open_ and closed_ and is not held during the
 * wait.
 */
#include "shell/dialogs.h"

#include <atomic>
#include <future>

#include "shell/gui_api.h"
#include "shell/main_loop.h"

namespace sorvane::shell {

using Paths = std::optional<std::vector<std::string>>;

// One request, shared by the waiting task, the posted closure and the dialog's signal handler, so
// whichever finishes last frees it.
struct NativeDialogs::Pending {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  std::string title;
  bool multiple = false;
  platform::SaveDialogOptions save;
  std::promise<Paths> answer;
  std::atomic<bool> answered{false};

  // The first answer wins: a promise set twice throws, and close() may race with the user's
  // response.
  void finish(Paths paths) {
    if (!answered.exchange(true)) answer.set_value(std::move(paths));
  }
};

namespace {

using PendingPtr = std::shared_ptr<NativeDialogs::Pending>;

Paths chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f != nullptr; f = f->next) paths.emplace_back(static_cast<const char*>(f->data));
  // The list and its strings belong to the caller; the paths were copied above.
  g_slist_free_full(files, g_free);
  if (paths.empty()) return std::nullopt;
  return paths;
}

// A choice that cannot be copied out (memory that ran out) answers as cancelled: no exception
// may cross GTK's frames, and the waiting task must be answered.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto& pending = *static_cast<PendingPtr*>(data);
  try {
    // chosen_files() runs before finish() is entered, so if it throws, the request is still
    // unanswered for the catch below.
    pending->finish(response == GTK_RESPONSE_ACCEPT ? chosen_files(GTK_FILE_CHOOSER(dialog)) : std::nullopt);
  } catch (...) {
    pending->finish(std::nullopt);
  }
  // Drops the reference from show_chooser(); it comes last because the handler's copy behind
  // `pending` goes with the dialog.
  g_object_unref(dialog);
}

void add_save_settings(GtkFileChooser* chooser, const platform::SaveDialogOptions& save) {
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!save.default_name.empty()) gtk_file_chooser_set_current_name(chooser, save.default_name.c_str());
  if (save.extensions.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, save.filter_name.c_str());
  // An extension comes without its dot: "png" becomes the pattern "*.png".
  for (const auto& ext : save.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
}

// Main thread. No owner window and no starting folder: the system's defaults apply.
void show_chooser(const PendingPtr& pending) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(pending->title.c_str(), nullptr, pending->action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, pending->multiple);
  if (pending->action == GTK_FILE_CHOOSER_ACTION_SAVE) add_save_settings(chooser, pending->save);
  // The handler owns a heap copy of the pointer, deleted when the closure is released.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new PendingPtr(pending),
      [](gpointer data, GClosure*) { delete static_cast<PendingPtr*>(data); }, GConnectFlags{});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::optional<std::string> first(Paths paths) {
  if (!paths || paths->empty()) return std::nullopt;
  return paths->front();
}

}  // namespace

Paths NativeDialogs::run(std::shared_ptr<Pending> pending) {
  // On the main thread the wait below could never end: the dialog needs that thread.
  if (g_main_context_is_owner(g_main_context_default())) {
    g_warning("a picker was requested on the main thread; answering cancelled");
    return std::nullopt;
  }
  // A promise gives out its future once, so a Pending serves a single run().
  auto answer = pending->answer.get_future();
  {
    std::lock_guard lock(mutex_);
    // Checking and inserting under one lock leaves close() no gap: it either finds this request or
    // makes it return here.
    if (closed_) return std::nullopt;
    open_.insert(pending);
  }
  // A chooser that cannot be shown answers as cancelled; one that cannot even be posted fails
  // the command.
  try {
    post_to_main([pending] {
      try {
        show_chooser(pending);
      } catch (...) {
        pending->finish(std::nullopt);
      }
    });
  } catch (...) {
    std::lock_guard lock(mutex_);
    open_.erase(pending);
    throw;
  }
  Paths paths = answer.get();
  std::lock_guard lock(mutex_);
  open_.erase(pending);
  return paths;
}

void NativeDialogs::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // finish() takes no lock, and woken tasks wait for mutex_ before erasing, so the iteration stays
  // valid.
  for (const auto& pending : open_) pending->finish(std::nullopt);
}

std::optional<std::string> NativeDialogs::pick_folder(const std::string& title) {
  auto pending = std::make_shared<Pending>();
  pending->title = title;
  return first(run(pending));
}

std::optional<std::vector<std::string>> NativeDialogs::pick_folders(const std::string& title) {
  auto pending = std::make_shared<Pending>();
  pending->title = title;
  pending->multiple = true;
  return run(pending);
}

std::optional<std::string> NativeDialogs::save_file(const platform::SaveDialogOptions& options) {
  auto pending = std::make_shared<Pending>();
  pending->action = GTK_FILE_CHOOSER_ACTION_SAVE;
  pending->title = options.title;
  pending->save = options;
  return first(run(pending));
}

}  // namespace sorvane::shell
