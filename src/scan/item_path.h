#pragma once
// The text of a scan item's path. A walk makes one for every file, hundreds of thousands at a
// time, so a walk packs their texts side by side into shared blocks (`PathArena`) instead of
// asking the heap for each one: no allocation per file, the texts close together in memory, and
// a whole list released a block at a time. A path made from any other text has a block of its
// own. Each path holds a reference to its block, and the last one out frees it.
#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace sorvane::scan {

namespace detail {
// A block's header; its texts follow it, each ended by a NUL.
struct PathBlock {
  std::atomic<std::size_t> refs;
};
}  // namespace detail

class PathArena;

class ItemPath {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  ItemPath() noexcept = default;
  // Implicit, as for the string it stands for: paths are made from texts everywhere.
  ItemPath(std::string_view text);                                         // NOLINT(google-explicit-constructor)
  ItemPath(const std::string& text) : ItemPath(std::string_view(text)) {}  // NOLINT(google-explicit-constructor)
  ItemPath(const char* text) : ItemPath(std::string_view(text)) {}         // NOLINT(google-explicit-constructor)
  // A copy has a block of its own, so that a path kept after its list is released does not
  // hold that list's block.
  ItemPath(const ItemPath& other) : ItemPath(other.view()) {}
  ItemPath(ItemPath&& other) noexcept
      : data_(std::exchange(other.data_, empty_text)),
        size_(std::exchange(other.size_, 0)),
        block_(std::exchange(other.block_, nullptr)) {}
  ItemPath& operator=(const ItemPath& other) {
    if (this != &other) *this = ItemPath(other);
    return *this;
  }
  ItemPath& operator=(ItemPath&& other) noexcept {
    ItemPath taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~ItemPath() { release(); }

  void swap(ItemPath& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(block_, other.block_);
  }
  void assign(std::string_view text) { *this = ItemPath(text); }

  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  std::string str() const { return std::string(view()); }

  const char* data() const noexcept { return data_; }
  const char* c_str() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const char* begin() const noexcept { return data_; }
  const char* end() const noexcept { return data_ + size_; }

  std::size_t find(char c, std::size_t from = 0) const noexcept { return view().find(c, from); }
  std::size_t find(std::string_view s, std::size_t from = 0) const noexcept { return view().find(s, from); }
  std::size_t rfind(char c, std::size_t from = npos) const noexcept { return view().rfind(c, from); }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }

  friend bool operator==(const ItemPath& a, const ItemPath& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const ItemPath& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const ItemPath& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const ItemPath& a, const char* b) noexcept { return a.view() == b; }
  friend auto operator<=>(const ItemPath& a, const ItemPath& b) noexcept { return a.view() <=> b.view(); }
  friend auto operator<=>(const ItemPath& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend auto operator<=>(const ItemPath& a, const std::string& b) noexcept { return a.view() <=> b; }

 private:
  friend class PathArena;
  static constexpr const char* empty_text = "";

  ItemPath(const char* data, std::size_t size, detail::PathBlock* block) noexcept
      : data_(data), size_(size), block_(block) {}
  void release() noexcept;

  const char* data_ = empty_text;
  std::size_t size_ = 0;
  detail::PathBlock* block_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const ItemPath& path);

// Makes the paths of one list into blocks of its own, each text copied once. Blocks grow from a
// few kilobytes to a megabyte, so a small list holds little and a large one few blocks; a block
// lives on after the arena for as long as a path in it does. One thread at a time.
class PathArena {
 public:
  // `first_block_bytes` sizes the first block, for a caller that knows about how much text comes.
  explicit PathArena(std::size_t first_block_bytes = 0) : first_block_bytes_(first_block_bytes) {}
  PathArena(const PathArena&) = delete;
  PathArena& operator=(const PathArena&) = delete;
  ~PathArena() { close_block(); }

  ItemPath make(std::string_view text);

 private:
  void open_block(std::size_t text_bytes);
  void close_block() noexcept;

  detail::PathBlock* block_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t handed_ = 0;
  std::size_t first_block_bytes_;
  std::size_t block_bytes_ = 0;
};

}  // namespace sorvane::scan
