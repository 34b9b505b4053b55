/*
 * Replays queued answers in place of real dialogs and records each title asked for. Every picker
 * goes through pop, which uses up one answer per call in push order, whatever its type; one mutex
 * guards both lists.
 */
#include "platform/dialogs.h"

namespace sorvane::platform {

void ScriptedDialogs::push(Answer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<std::string> ScriptedDialogs::titles_shown() const {
  std::lock_guard lock(mutex_);
  return titles_;
}

ScriptedDialogs::Answer ScriptedDialogs::pop(const std::string& title) {
  std::lock_guard lock(mutex_);
  titles_.push_back(title);
  // The title is already recorded here; an empty queue then acts like a cancelled dialog.
  if (answers_.empty()) return std::monostate{};
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

std::optional<std::string> ScriptedDialogs::pick_folder(const std::string& title) {
  Answer a = pop(title);
  if (auto* s = std::get_if<std::string>(&a)) return *s;
  // A list answers with its first folder, an empty list as a cancel.
  if (auto* v = std::get_if<std::vector<std::string>>(&a); v && !v->empty()) return v->front();
  return std::nullopt;
}

std::optional<std::vector<std::string>> ScriptedDialogs::pick_folders(const std::string& title) {
  Answer a = pop(title);
  // Unlike pick_folder, an empty list is returned as it is.
  if (auto* v = std::get_if<std::vector<std::string>>(&a)) return *v;
  if (auto* s = std::get_if<std::string>(&a)) return std::vector<std::string>{*s};
  return std::nullopt;
}

std::optional<std::string> ScriptedDialogs::save_file(const SaveDialogOptions& options) {
  return pick_folder(options.title);
}

}  // namespace sorvane::platform
