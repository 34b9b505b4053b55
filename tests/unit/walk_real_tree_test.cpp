// The walk on real trees that change under it: folders swapped for links or for other folders
// between their listing and their opening, paths past the system's path limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "folders/folder_compare.h"
#include "scan/walk.h"
#include "scan/walk_testing.h"
#include "support/temp_tree.h"

namespace sorvane::scan {
namespace {

using testing::TempTree;

// Installs a hook for one test and removes it at the end.
struct FolderHook {
  explicit FolderHook(std::function<void(const std::string&)> hook) {
    testing_set_folder_reported_hook(std::move(hook));
  }
  ~FolderHook() { testing_set_folder_reported_hook(nullptr); }
};

WalkOutcome walk(const std::string& root) {
  auto outcome = walk_storage(root, std::nullopt, no_progress());
  EXPECT_TRUE(outcome) << outcome.error().text;
  return outcome ? std::move(outcome.value()) : WalkOutcome{};
}

bool any_item_below(const WalkOutcome& o, const std::string& folder) {
  for (const auto& item : o.items)
    if (item.path.starts_with(folder + "/")) return true;
  return false;
}

// When the walker reports `folder`, it is renamed away and `replace` puts something in its place.
std::function<void(const std::string&)> swap_when_reported(const std::string& folder, std::function<void()> replace) {
  return [folder, replace = std::move(replace)](const std::string& reported) {
    if (reported != folder) return;
    ASSERT_EQ(std::rename(folder.c_str(), (folder + ".moved").c_str()), 0);
    replace();
  };
}

TEST(WalkOnChangingTree, FolderSwappedForALinkIsNeverFollowed) {
  TempTree outside;
  outside.sized_file("secret/one", 10);
  outside.sized_file("secret/two", 20);
  for (const std::string& target : {outside.path("secret"), std::string("/")}) {
    SCOPED_TRACE(target);
    TempTree tree;
    tree.sized_file("a/keep", 3);
    tree.sized_file("a/sub/inside", 4);
    const std::string sub = tree.path("a/sub");
    FolderHook hook(swap_when_reported(sub, [&] { ASSERT_EQ(symlink(target.c_str(), sub.c_str()), 0); }));
    const WalkOutcome o = walk(tree.root());
    EXPECT_FALSE(any_item_below(o, sub));
    for (const auto& item : o.items) EXPECT_TRUE(item.path.starts_with(tree.root() + "/")) << item.path;
    EXPECT_EQ(o.items.size(), 1u);  // a/keep
    EXPECT_EQ(o.errors, 1u);
    EXPECT_EQ(o.skipped, 1u);
    EXPECT_EQ(o.denied, std::vector<std::string>{sub});
  }
}

TEST(WalkOnChangingTree, FolderReplacedByAnotherFolderIsNotWalked) {
  TempTree tree;
  tree.sized_file("a/sub/listed", 4);
  const std::string sub = tree.path("a/sub");
  FolderHook hook(swap_when_reported(sub, [&] { tree.sized_file("a/sub/planted", 5); }));
  const WalkOutcome o = walk(tree.root());
  EXPECT_FALSE(any_item_below(o, sub));
  EXPECT_EQ(o.errors, 1u);
  EXPECT_EQ(o.denied, std::vector<std::string>{sub});
}

// Lists every folder in name order, so a test can rely on the order of the walk.
class SortedDirectory final : public platform::Directory {
 public:
  explicit SortedDirectory(std::unique_ptr<platform::Directory> inner) : inner_(std::move(inner)) {
    for (;;) {
      auto listed = inner_->next();
      if (!listed || !*listed) break;
      entries_.push_back(std::move(**listed));
    }
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  }
  platform::Result<std::optional<platform::DirEntry>> next() override {
    if (next_ == entries_.size()) return std::optional<platform::DirEntry>{};
    return std::optional<platform::DirEntry>{std::move(entries_[next_++])};
  }
  std::optional<platform::FolderKey> identity() const override { return inner_->identity(); }
  platform::Directory& inner() { return *inner_; }

 private:
  std::unique_ptr<platform::Directory> inner_;
  std::vector<platform::DirEntry> entries_;
  std::size_t next_ = 0;
};

class SortedFileSystem final : public platform::FileSystem {
 public:
  platform::Result<platform::Metadata> metadata(const std::string& path) override { return real_.metadata(path); }
  platform::Result<std::unique_ptr<platform::Directory>> open_directory(const std::string& path) override {
    return sorted(real_.open_directory(path));
  }
  platform::Result<std::unique_ptr<platform::Directory>> open_child(platform::Directory& parent,
                                                                    const std::string& name,
                                                                    const std::string& path) override {
    return sorted(real_.open_child(static_cast<SortedDirectory&>(parent).inner(), name, path));
  }

 private:
  static platform::Result<std::unique_ptr<platform::Directory>> sorted(
      platform::Result<std::unique_ptr<platform::Directory>> dir) {
    if (!dir) return dir.error();
    return std::unique_ptr<platform::Directory>(new SortedDirectory(std::move(dir.value())));
  }
  platform::FileSystem& real_ = platform::native_file_system();
};

// Twelve nested folders "d", each level also holding a folder "e" with a file. The walk goes
// down the "d"s first; to stay within ten handles it closes the upper levels, so on its way
// back each upper "e" is opened again through the folders above it.
TEST(WalkOnChangingTree, ReopenedFoldersAreCheckedAtEveryLevel) {
  TempTree tree;
  std::string level;
  for (int i = 0; i < 12; ++i, level += "d/") tree.sized_file(level + "e/file", 1);
  tree.sized_file(level + "deepest", 1);
  SortedFileSystem fs;
  const auto plain = walk_storage(tree.root(), std::nullopt, no_progress(), fs);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->items.size(), 13u);
  EXPECT_EQ(plain->errors, 0u);

  // Once the deepest folder is reported, the top "d" is swapped for a link to its moved self.
  const std::string top = tree.path("d");
  const std::string deepest = tree.path(level.substr(0, level.size() - 1));
  FolderHook hook([&](const std::string& reported) {
    if (reported != deepest) return;
    ASSERT_EQ(std::rename(top.c_str(), (top + ".moved").c_str()), 0);
    ASSERT_EQ(symlink((top + ".moved").c_str(), top.c_str()), 0);
  });
  const auto o = walk_storage(tree.root(), std::nullopt, no_progress(), fs);
  ASSERT_TRUE(o);
  for (const auto& item : o->items) {
    EXPECT_NE(item.path, tree.path("d/e/file"));
    EXPECT_NE(item.path, tree.path("d/d/e/file"));
  }
  EXPECT_GE(o->errors, 2u);
  EXPECT_TRUE(std::find(o->denied.begin(), o->denied.end(), tree.path("d/e")) != o->denied.end());
}

// Builds `depth` nested folders of long names below `root` with a file at the bottom, one
// level at a time relative to the last, as no single path may name them.
void make_deep_tree(const std::string& root, int depth, const std::string& name) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    const int file = openat(fd, "f", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "xy", 2), 2);
    close(file);
  }
  close(fd);
}

// Removes what make_deep_tree made, since no path reaches its bottom either.
void remove_deep_tree(int dirfd, const std::string& name) {
  const int fd = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  remove_deep_tree(fd, name);
  unlinkat(fd, "f", 0);
  close(fd);
  unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
}

TEST(WalkOnChangingTree, TreesDeeperThanThePathLimitAreWalkedWhole) {
  TempTree tree;
  const std::string name(200, 'n');
  const int depth = 31;  // 31 × 201 bytes: past 6,000
  make_deep_tree(tree.root(), depth, name);
  const WalkOutcome o = walk(tree.root());
  EXPECT_EQ(o.items.size(), static_cast<std::size_t>(depth));
  EXPECT_EQ(o.errors, 0u);
  std::size_t longest = 0;
  for (const auto& item : o.items) longest = std::max(longest, item.path.size());
  EXPECT_GT(longest, 6000u);
  const int root_fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
  remove_deep_tree(root_fd, name);
  close(root_fd);
}

TEST(FolderComparisonOnChangingTree, FolderSwappedForALinkFailsTheComparison) {
  TempTree outside;
  outside.sized_file("other/x", 10);
  TempTree tree;
  tree.sized_file("a/sub/inside", 4);
  const std::string sub = tree.path("a/sub");
  FolderHook hook(swap_when_reported(sub, [&] { ASSERT_EQ(symlink(outside.path("other").c_str(), sub.c_str()), 0); }));
  std::atomic<bool> cancel{false};
  const auto signature = folders::folder_signature(tree.root(), cancel);
  ASSERT_FALSE(signature);
  EXPECT_EQ(signature.error().text, folders::unreadable_folder_text);
}

}  // namespace
}  // namespace sorvane::scan
