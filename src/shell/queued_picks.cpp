/*
 * Answers folder and save pickers from a scripted file rather than from a person. The three
 * pickers go through next(), which holds the mutex while it logs the title, takes one line and
 * rewrites the file, so concurrent dialogs cannot take the same answer.
 */
#include "shell/queued_picks.h"

#include <algorithm>
#include <fstream>

#include "base/json.h"

namespace sorvane::shell {

platform::ScriptedDialogs::Answer QueuedPickFile::next(const std::string& title) {
  std::lock_guard lock(mutex_);
  std::ofstream(path_ + ".titles", std::ios::app) << title << '\n';
  std::ifstream in(path_);
  std::string line, rest;
  std::optional<std::string> taken;
  while (std::getline(in, line)) {
    // Blank lines are never an answer; they are kept in the rest with the lines still to come.
    if (!taken && line.find_first_not_of(" \t\r") != std::string::npos) {
      taken = line;
    } else {
      rest += line + '\n';
    }
  }
  in.close();
  if (!taken) return std::monostate{};
  std::ofstream(path_, std::ios::trunc) << rest;
  // Parsing without exceptions turns malformed JSON into a discarded value, which fails both type
  // tests below and counts as cancelled.
  const Json pick = Json::parse(*taken, nullptr, false);
  if (pick.is_string()) return pick.get<std::string>();
  if (pick.is_array() && std::all_of(pick.begin(), pick.end(), [](const Json& p) { return p.is_string(); }))
    return pick.get<std::vector<std::string>>();
  return std::monostate{};
}

std::optional<std::string> QueuedPickFile::pick_folder(const std::string& title) {
  auto answer = next(title);
  if (auto* path = std::get_if<std::string>(&answer)) return *path;
  if (auto* paths = std::get_if<std::vector<std::string>>(&answer); paths && !paths->empty()) return paths->front();
  return std::nullopt;
}

std::optional<std::vector<std::string>> QueuedPickFile::pick_folders(const std::string& title) {
  auto answer = next(title);
  // An empty list comes back as an empty list here, whereas pick_folder treats it as cancelled.
  if (auto* paths = std::get_if<std::vector<std::string>>(&answer)) return *paths;
  if (auto* path = std::get_if<std::string>(&answer)) return std::vector<std::string>{*path};
  return std::nullopt;
}

std::optional<std::string> QueuedPickFile::save_file(const platform::SaveDialogOptions& options) {
  return pick_folder(options.title);
}

}  // namespace sorvane::shell
