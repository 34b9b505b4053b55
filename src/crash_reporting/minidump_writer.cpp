#include "crash_reporting/minidump_writer.h"

#include <cstring>

namespace sorvane::crash_reporting {
namespace {

class Out {
 public:
  explicit Out(bool swap) : swap_(swap) {}
  std::string bytes;

  template <class T>
  void put(T value) {
    if (swap_) {
      if constexpr (sizeof(T) == 2) value = __builtin_bswap16(value);
      if constexpr (sizeof(T) == 4) value = __builtin_bswap32(value);
      if constexpr (sizeof(T) == 8) value = __builtin_bswap64(value);
    }
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
  }
  void u16(uint16_t v) { put(v); }
  void u32(uint32_t v) { put(v); }
  void u64(uint64_t v) { put(v); }
  template <class T>
  void patch(std::size_t at, T value) {
    Out one(swap_);
    one.put(value);
    bytes.replace(at, sizeof(T), one.bytes);
  }
  void align() {
    while (bytes.size() % 8) bytes += '\0';
  }
  uint32_t here() const { return static_cast<uint32_t>(bytes.size()); }

 private:
  bool swap_;
};

struct Location {
  uint32_t size = 0, rva = 0;
};

Location put_context(Out& out, const DumpedThread& t) {
  out.align();
  const uint32_t start = out.here();
  out.bytes.append(minidump::amd64_context_size, '\0');
  out.patch<uint32_t>(start + minidump::amd64_context_flags, minidump::amd64_context_all);
  for (std::size_t i = 0; i < t.gp.size(); ++i) out.patch<uint64_t>(start + minidump::amd64_rax + 8 * i, t.gp[i]);
  out.patch<uint64_t>(start + minidump::amd64_rip, t.rip);
  return {minidump::amd64_context_size, start};
}

Location put_blob(Out& out, const std::string& blob) {
  out.align();
  const uint32_t start = out.here();
  out.bytes += blob;
  return {static_cast<uint32_t>(blob.size()), start};
}

uint32_t put_name(Out& out, const std::string& utf8) {
  out.align();
  const uint32_t start = out.here();
  std::vector<uint16_t> units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    if (c >= 0x10000) {
      units.push_back(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(c));
    }
  }
  out.u32(static_cast<uint32_t>(units.size() * 2));
  for (uint16_t u : units) out.u16(u);
  out.u16(0);
  return start;
}

std::string code_view(const DumpedModule& m, bool swap) {
  Out cv(swap);
  cv.u32(minidump::cv_elf);
  cv.bytes += m.build_id;
  return cv.bytes;
}

struct ThreadPieces {
  Location context, stack;
};

}  // namespace

std::string write_minidump(const MinidumpContents& c, bool big_endian) {
  Out out(big_endian);
  const uint32_t stream_count = 5 + static_cast<uint32_t>(c.raw_streams.size());
  out.u32(minidump::signature);
  out.u32(minidump::version);
  out.u32(stream_count);
  out.u32(minidump::header_size);
  out.u32(0);
  out.u32(0);
  out.u64(0);
  out.bytes.append(std::size_t{stream_count} * minidump::directory_entry_size, '\0');
  std::size_t entry = 0;
  auto directory = [&](uint32_t type, Location where) {
    const std::size_t at = minidump::header_size + entry++ * minidump::directory_entry_size;
    out.patch<uint32_t>(at, type);
    out.patch<uint32_t>(at + 4, where.size);
    out.patch<uint32_t>(at + 8, where.rva);
  };

  std::vector<ThreadPieces> pieces;
  for (const auto& t : c.threads) pieces.push_back({put_context(out, t), put_blob(out, t.stack)});
  std::vector<std::pair<uint32_t, Location>> module_pieces;
  for (const auto& m : c.modules)
    module_pieces.emplace_back(put_name(out, m.path),
                               m.build_id.empty() ? Location{} : put_blob(out, code_view(m, big_endian)));
  std::optional<Location> exception_context;
  if (c.exception)
    for (std::size_t i = 0; i < c.threads.size(); ++i)
      if (c.threads[i].id == c.exception->thread_id) exception_context = pieces[i].context;

  out.align();
  Location threads{0, out.here()};
  out.u32(static_cast<uint32_t>(c.threads.size()));
  for (std::size_t i = 0; i < c.threads.size(); ++i) {
    out.u32(c.threads[i].id);
    out.u32(0);
    out.u32(0);
    out.u32(0);
    out.u64(0);
    out.u64(c.threads[i].stack_start);
    out.u32(pieces[i].stack.size);
    out.u32(pieces[i].stack.rva);
    out.u32(pieces[i].context.size);
    out.u32(pieces[i].context.rva);
  }
  threads.size = out.here() - threads.rva;
  directory(minidump::thread_list, threads);

  out.align();
  Location modules{0, out.here()};
  out.u32(static_cast<uint32_t>(c.modules.size()));
  for (std::size_t i = 0; i < c.modules.size(); ++i) {
    out.u64(c.modules[i].base);
    out.u32(static_cast<uint32_t>(c.modules[i].size));
    out.u32(0);
    out.u32(0);
    out.u32(module_pieces[i].first);
    out.bytes.append(52, '\0');  // no version information
    out.u32(module_pieces[i].second.size);
    out.u32(module_pieces[i].second.rva);
    out.bytes.append(8 + 16, '\0');  // no misc record, reserved
  }
  modules.size = out.here() - modules.rva;
  directory(minidump::module_list, modules);

  out.align();
  Location memory{0, out.here()};
  out.u32(static_cast<uint32_t>(c.threads.size()));
  for (std::size_t i = 0; i < c.threads.size(); ++i) {
    out.u64(c.threads[i].stack_start);
    out.u32(pieces[i].stack.size);
    out.u32(pieces[i].stack.rva);
  }
  memory.size = out.here() - memory.rva;
  directory(minidump::memory_list, memory);

  out.align();
  Location system{minidump::system_info_size, out.here()};
  out.u16(c.processor);
  out.bytes.append(4, '\0');
  out.bytes += '\x01';  // processors
  out.bytes += '\0';
  out.u32(0);
  out.u32(0);
  out.u32(0);
  out.u32(c.platform);
  out.bytes.append(minidump::system_info_size - 24, '\0');
  directory(minidump::system_info, system);

  out.align();
  Location exception{0, out.here()};
  if (c.exception) {
    out.u32(c.exception->thread_id);
    out.u32(0);
    out.u32(c.exception->code);
    out.u32(c.exception->flags);
    out.u64(0);
    out.u64(c.exception->address);
    out.u32(1);
    out.u32(0);
    out.u64(c.exception->address);
    out.bytes.append(14 * 8, '\0');
    out.u32(exception_context ? exception_context->size : 0);
    out.u32(exception_context ? exception_context->rva : 0);
    exception.size = minidump::exception_stream_size;
  }
  // Without an exception the entry stays, unused (type 0, size 0), so the directory keeps its size.
  directory(c.exception ? uint32_t{minidump::exception} : 0u, exception);

  for (const auto& [type, bytes] : c.raw_streams) directory(type, put_blob(out, bytes));
  return out.bytes;
}

}  // namespace sorvane::crash_reporting
