#pragma once
// Test builds only: pickers answered from a file, so end-to-end tests can choose folders.
#include <mutex>
#include <string>

#include "platform/dialogs.h"

namespace sorvane::shell {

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
