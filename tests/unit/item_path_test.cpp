#include "scan/item_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sorvane::scan {
namespace {

std::string text_for(std::size_t i) {
  // Every few texts one longer than an arena's first block, so that it needs a block of its own.
  const std::size_t length = i % 97 == 0 ? 40'000 + i : 8 + i % 120;
  std::string text(length, static_cast<char>('a' + i % 26));
  text += "/" + std::to_string(i);
  return text;
}

void expect_texts(const std::vector<std::optional<ItemPath>>& paths) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!paths[i]) continue;
    const std::string expected = text_for(i);
    ASSERT_TRUE(paths[i]->view() == expected) << "path " << i;  // the texts are too long to print
    ASSERT_EQ(std::strlen(paths[i]->c_str()), expected.size()) << i;
  }
}

// The arena's blocks outlive it for as long as any of their paths, whichever order the paths go
// in: some before the arena moves on from their block, some after the arena itself.
TEST(PathArena, PathsOutliveTheArenaAndReleaseInAnyOrder) {
  constexpr std::size_t count = 60'000;
  std::vector<std::optional<ItemPath>> paths(count);
  std::mt19937 random(11);
  {
    PathArena arena;
    for (std::size_t i = 0; i < count; ++i) {
      paths[i] = arena.make(text_for(i));
      // Every so often a recent path is released while its block is still being filled.
      if (i % 7 == 3) paths[i - random() % 4].reset();
    }
    expect_texts(paths);
  }
  expect_texts(paths);
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  for (std::size_t k = 0; k < count; ++k) {
    paths[order[k]].reset();
    if (k % 10'000 == 0) expect_texts(paths);
  }
}

// Lists are released on other threads than the walk's: the paths of one block go on several
// threads at once.
TEST(PathArena, PathsOfOneBlockReleaseOnSeveralThreads) {
  constexpr std::size_t count = 40'000;
  constexpr std::size_t threads = 4;
  std::vector<std::vector<ItemPath>> shares(threads);
  {
    PathArena arena;
    for (std::size_t i = 0; i < count; ++i) shares[i % threads].push_back(arena.make(text_for(i)));
  }
  std::vector<std::thread> releasing;
  for (auto& share : shares) releasing.emplace_back([&share] { std::vector<ItemPath>().swap(share); });
  for (auto& t : releasing) t.join();
  for (const auto& share : shares) EXPECT_TRUE(share.empty());
}

TEST(ItemPath, CopiesMovesAndComparisonsBehaveAsTheText) {
  std::optional<PathArena> arena(std::in_place);
  ItemPath made = arena->make("C:\\Users\\ana\\film.mkv");
  const ItemPath copy = made;
  arena.reset();
  EXPECT_NE(copy.data(), made.data());  // a copy holds a text of its own
  EXPECT_EQ(copy, made);
  EXPECT_EQ(copy, std::string("C:\\Users\\ana\\film.mkv"));
  EXPECT_EQ(copy, std::string_view("C:\\Users\\ana\\film.mkv"));
  EXPECT_EQ(copy, "C:\\Users\\ana\\film.mkv");
  EXPECT_LT(copy, ItemPath("C:\\Users\\bo"));
  EXPECT_GT(copy, std::string_view("C:\\Users\\ana"));

  ItemPath moved = std::move(made);
  EXPECT_EQ(moved, copy);
  EXPECT_TRUE(made.empty());  // NOLINT(bugprone-use-after-move): a moved-from path is empty
  EXPECT_STREQ(made.c_str(), "");
  made = moved;
  moved = ItemPath();
  EXPECT_EQ(made, copy);
  EXPECT_TRUE(moved.empty());
  made = std::move(made);  // NOLINT: a path moved onto itself keeps its text
  EXPECT_EQ(made, copy);

  const ItemPath none("");
  EXPECT_TRUE(none.empty());
  EXPECT_STREQ(none.c_str(), "");
  EXPECT_EQ(PathArena().make(""), none);
}

}  // namespace
}  // namespace sorvane::scan
