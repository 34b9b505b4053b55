#pragma once
// The pickers the desktop shell shows: GtkFileChooserNative dialogs run on the main loop while
// the calling command task waits, and, in test builds, answers queued in a file.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/dialogs.h"

namespace sorvane::shell {

class NativeDialogs final : public platform::Dialogs {
 public:
  std::optional<std::string> pick_folder(const std::string& title) override;
  std::optional<std::vector<std::string>> pick_folders(const std::string& title) override;
  std::optional<std::string> save_file(const platform::SaveDialogOptions& options) override;

  // The main loop has ended: open dialogs answer cancelled, and so does every later call.
  void close();

  struct Pending;

 private:
  std::optional<std::vector<std::string>> run(std::shared_ptr<Pending> pending);
  std::mutex mutex_;
  std::set<std::shared_ptr<Pending>> open_;
  bool closed_ = false;
};

// Test builds: each dialog takes the first line of the file named by `path` (a JSON path, list of
// paths, or null for cancelled; none left also answers cancelled), removes it, and appends the
// dialog's title to `path` + ".titles".
class QueuedPickFile final : public platform::Dialogs {
 public:
  explicit QueuedPickFile(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> pick_folder(const std::string& title) override;
  std::optional<std::vector<std::string>> pick_folders(const std::string& title) override;
  std::optional<std::string> save_file(const platform::SaveDialogOptions& options) override;

 private:
  platform::ScriptedDialogs::Answer next(const std::string& title);
  std::mutex mutex_;
  std::string path_;
};

}  // namespace sorvane::shell
