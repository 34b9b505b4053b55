#pragma once
// Native pickers. The desktop shell provides the GTK implementation; tests use ScriptedDialogs.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sorvane::platform {

struct SaveDialogOptions {
  std::string title;
  std::string default_name;
  std::string filter_name;              // e.g. "Contact card"
  std::vector<std::string> extensions;  // without the dot, e.g. {"vcf"}
};

// Every call blocks the calling task until the user answers; nullopt means cancelled.
// Implementations are thread-safe; the calling thread must not be the UI thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::string> pick_folder(const std::string& title) = 0;
  virtual std::optional<std::vector<std::string>> pick_folders(const std::string& title) = 0;
  virtual std::optional<std::string> save_file(const SaveDialogOptions& options) = 0;
};

// Answers from a queue filled in advance: each answer is a path, a list of paths or cancelled.
// An empty queue answers cancelled. Every dialog shown is recorded with its title.
class ScriptedDialogs final : public Dialogs {
 public:
  using Answer = std::variant<std::monostate, std::string, std::vector<std::string>>;

  void push(Answer answer);
  std::vector<std::string> titles_shown() const;

  std::optional<std::string> pick_folder(const std::string& title) override;
  std::optional<std::vector<std::string>> pick_folders(const std::string& title) override;
  std::optional<std::string> save_file(const SaveDialogOptions& options) override;

 private:
  Answer pop(const std::string& title);
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<std::string> titles_;
};

}  // namespace sorvane::platform
