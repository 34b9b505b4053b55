// libFuzzer target: a remembered scan as the restore reads it from its cache file. An input whose
// first byte is even is the file itself (the gzip reader and what lies behind it); one whose first
// byte is odd is the text of the file, which the target compresses first, so that the line
// records are reached as well. Every restored entry must lie within the saved root, and every line
// that reads as a record must read back the same once written again.
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "cache/index_lines.h"
#include "cache/scan_index.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace sorvane;

std::string gzip(std::string_view text) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void check_records(std::string_view text) {
  cache::ScanIndexEntry entry;
  std::string again;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (cache::parse_entry_line(line, entry)) {
      again.clear();
      cache::append_entry_line(again, entry.path, entry.size, entry.logical);
      cache::ScanIndexEntry reread;
      if (!cache::parse_entry_line(std::string_view(again).substr(0, again.size() - 1), reread) || reread != entry)
        std::abort();
    }
    if (const auto header = cache::parse_header_line(line)) {
      again.clear();
      cache::append_header_line(again, *header);
      if (cache::parse_header_line(std::string_view(again).substr(0, again.size() - 1)) != header) std::abort();
    }
  }
}

void check_restore(const std::string& folder) {
  const auto loaded = cache::load_saved_scan(folder, std::nullopt);
  if (!loaded || !*loaded) return;
  const auto& outcome = (*loaded)->outcome;
  for (const auto& item : outcome.items)
    if (!cache::path_within_root(item.path, outcome.root, '/') || cache::has_parent_component(item.path, '/'))
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool text = (data[0] & 1) != 0;
  const std::string& folder = fuzz::scratch_folder();
  fuzz::write_file(folder + "/" + std::string(cache::legacy_index_name), text ? gzip(rest) : std::string(rest));
  if (text) check_records(rest);
  check_restore(folder);
  return 0;
}
