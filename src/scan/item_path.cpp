#include "scan/item_path.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

#include "platform/process.h"

namespace sorvane::scan {
namespace {

using detail::PathBlock;

// An arena's block is held by the arena with this many references, less one for every path it
// hands out, and gives them back when it moves on: a path released before then never brings the
// count to nought, and the block's count is touched once per block rather than once per path.
constexpr std::size_t arena_hold = std::size_t{1} << (sizeof(std::size_t) * 8 - 2);

constexpr std::size_t first_block_bytes = std::size_t{16} << 10;
constexpr std::size_t largest_block_bytes = std::size_t{1} << 20;
// Blocks from this size on have their pages asked for in one call rather than a fault a page.
constexpr std::size_t prepared_block_bytes = std::size_t{256} << 10;

PathBlock* new_block(std::size_t bytes, std::size_t refs) { return new (::operator new(bytes)) PathBlock{refs}; }

char* block_text(PathBlock* block) { return reinterpret_cast<char*>(block + 1); }

void drop(PathBlock* block, std::size_t refs) noexcept {
  if (block->refs.fetch_sub(refs, std::memory_order_acq_rel) == refs) {
    block->~PathBlock();
    ::operator delete(block);
  }
}

}  // namespace

ItemPath::ItemPath(std::string_view text) {
  if (text.empty()) return;
  PathBlock* block = new_block(sizeof(PathBlock) + text.size() + 1, 1);
  char* at = block_text(block);
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\0';
  data_ = at;
  size_ = text.size();
  block_ = block;
}

void ItemPath::release() noexcept {
  if (block_ != nullptr) drop(block_, 1);
}

std::ostream& operator<<(std::ostream& out, const ItemPath& path) { return out << path.view(); }

ItemPath PathArena::make(std::string_view text) {
  if (text.empty()) return ItemPath();
  if (block_ == nullptr || static_cast<std::size_t>(end_ - next_) < text.size() + 1) open_block(text.size() + 1);
  char* at = next_;
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\0';
  next_ += text.size() + 1;
  ++handed_;
  return ItemPath(at, text.size(), block_);
}

void PathArena::open_block(std::size_t text_bytes) {
  close_block();
  if (block_bytes_ == 0)
    block_bytes_ = first_block_bytes_ != 0 ? sizeof(PathBlock) + first_block_bytes_ : first_block_bytes;
  else
    block_bytes_ = std::max(block_bytes_, std::min(2 * block_bytes_, largest_block_bytes));
  const std::size_t bytes = std::max(block_bytes_, sizeof(PathBlock) + text_bytes);
  block_ = new_block(bytes, arena_hold);
  if (bytes >= prepared_block_bytes) platform::prepare_for_writing(block_, bytes);
  next_ = block_text(block_);
  end_ = reinterpret_cast<char*>(block_) + bytes;
  handed_ = 0;
}

void PathArena::close_block() noexcept {
  if (block_ == nullptr) return;
  drop(block_, arena_hold - handed_);
  block_ = nullptr;
  next_ = end_ = nullptr;
}

}  // namespace sorvane::scan
