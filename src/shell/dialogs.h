#pragma once
// The pickers the desktop shell shows: GtkFileChooserNative dialogs run on the main loop while
// the calling command task waits.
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

}  // namespace sorvane::shell
