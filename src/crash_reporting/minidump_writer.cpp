/*
 * Lays out a whole minidump in one growing byte string, in either byte order. The header and a
 * zeroed directory come first, then contexts, stacks, names and CodeView records, and after them
 * the streams that refer to these by the offsets returned when they were written. A directory
 * entry is filled in once its stream's place is known. Every offset is a position in Out::bytes,
 * so nothing may be inserted or removed ahead of data already written.
 */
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
    // Values are copied in the host's order, reversed first when swap_ is set: on a little-endian
    // host 0x0102 is stored as 02 01, or as 01 02 when swapped.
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
  // Overwrites sizeof(T) bytes already written, so the length and all later offsets stay put.
  // Callers name T because it, not the constant passed, decides the field's width.
  template <class T>
  void patch(std::size_t at, T value) {
    Out one(swap_);
    one.put(value);
    bytes.replace(at, sizeof(T), one.bytes);
  }
  // Pads with zeros to the next multiple of 8: 13 bytes become 16, and 16 stay 16.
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
  // The general registers lie side by side from rax in the order of t.gp, so index 4, rsp, lands
  // 32 bytes after rax.
  for (std::size_t i = 0; i < t.gp.size(); ++i) out.patch<uint64_t>(start + minidump::amd64_rax + 8 * i, t.gp[i]);
  out.patch<uint64_t>(start + minidump::amd64_rip, t.rip);
  return {minidump::amd64_context_size, start};
}

// Copies the bytes as they are, without swapping; an empty blob still gets an offset, with size 0.
Location put_blob(Out& out, const std::string& blob) {
  out.align();
  const uint32_t start = out.here();
  out.bytes += blob;
  return {static_cast<uint32_t>(blob.size()), start};
}

// Converts UTF-8 to UTF-16 and writes byte length, units and a zero unit. The length leaves out
// the terminator: "ab" is stored with length 4.
uint32_t put_name(Out& out, const std::string& utf8) {
  out.align();
  const uint32_t start = out.here();
  std::vector<uint16_t> units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells how many continuation bytes follow, and the mask keeps its payload bits:
    // 0x1F for one, 0x0F for two, 0x07 for three. Text that ends mid-character stops the inner
    // loop early.
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    // Code points beyond 16 bits need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
    // gives 0xD83D and 0xDE00.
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

// Only the signature follows the dump's byte order; the build id is a byte sequence and is
// appended unchanged.
std::string code_view(const DumpedModule& m, bool swap) {
  Out cv(swap);
  cv.u32(minidump::cv_elf);
  cv.bytes += m.build_id;
  return cv.bytes;
}

// Where one thread's context and stack were written; entry i belongs to c.threads[i], and the
// stream writers rely on that matching order.
struct ThreadPieces {
  Location context, stack;
};

using ModulePieces = std::pair<uint32_t, Location>;  // name offset, CodeView record

// A stream's records start on an 8-byte boundary; answers where the stream began.
Location begin_stream(Out& out) {
  out.align();
  return {0, out.here()};
}

void end_stream(Out& out, Location& stream) { stream.size = out.here() - stream.rva; }

Location put_thread_list(Out& out, const MinidumpContents& c, const std::vector<ThreadPieces>& pieces) {
  Location stream = begin_stream(out);
  out.u32(static_cast<uint32_t>(c.threads.size()));
  for (std::size_t i = 0; i < c.threads.size(); ++i) {
    out.u32(c.threads[i].id);
    out.u32(0);  // suspend count, priority class, priority, thread environment block
    out.u32(0);
    out.u32(0);
    out.u64(0);
    out.u64(c.threads[i].stack_start);
    out.u32(pieces[i].stack.size);
    out.u32(pieces[i].stack.rva);
    out.u32(pieces[i].context.size);
    out.u32(pieces[i].context.rva);
  }
  end_stream(out, stream);
  return stream;
}

Location put_module_list(Out& out, const MinidumpContents& c, const std::vector<ModulePieces>& pieces) {
  Location stream = begin_stream(out);
  out.u32(static_cast<uint32_t>(c.modules.size()));
  for (std::size_t i = 0; i < c.modules.size(); ++i) {
    out.u64(c.modules[i].base);
    out.u32(static_cast<uint32_t>(c.modules[i].size));
    out.u32(0);  // checksum, time stamp
    out.u32(0);
    out.u32(pieces[i].first);
    out.bytes.append(52, '\0');  // no version information
    out.u32(pieces[i].second.size);
    out.u32(pieces[i].second.rva);
    out.bytes.append(8 + 16, '\0');  // no misc record, reserved
  }
  end_stream(out, stream);
  return stream;
}

// Points at the same stack bytes as the thread list, so each stack is stored once.
Location put_memory_list(Out& out, const MinidumpContents& c, const std::vector<ThreadPieces>& pieces) {
  Location stream = begin_stream(out);
  out.u32(static_cast<uint32_t>(c.threads.size()));
  for (std::size_t i = 0; i < c.threads.size(); ++i) {
    out.u64(c.threads[i].stack_start);
    out.u32(pieces[i].stack.size);
    out.u32(pieces[i].stack.rva);
  }
  end_stream(out, stream);
  return stream;
}

Location put_system_info(Out& out, const MinidumpContents& c) {
  Location stream = begin_stream(out);
  out.u16(c.processor);
  out.bytes.append(4, '\0');  // level, revision
  out.bytes += '\x01';        // processors
  out.bytes += '\0';          // product type
  out.u32(0);                 // major, minor, build
  out.u32(0);
  out.u32(0);
  out.u32(c.platform);
  // The fields above take 24 bytes; zeros fill the rest of the fixed-size record.
  out.bytes.append(minidump::system_info_size - 24, '\0');
  end_stream(out, stream);
  return stream;
}

// Without an exception the entry stays, unused (type 0, size 0), so the directory keeps its size.
std::pair<uint32_t, Location> put_exception(Out& out, const MinidumpContents& c,
                                            const std::vector<ThreadPieces>& pieces) {
  Location stream = begin_stream(out);
  if (!c.exception) return {0, stream};
  // Reuses the context already written for the crashed thread. If no thread has that id, size and
  // offset stay 0; if several do, the last one wins.
  Location context;
  for (std::size_t i = 0; i < c.threads.size(); ++i)
    if (c.threads[i].id == c.exception->thread_id) context = pieces[i].context;
  out.u32(c.exception->thread_id);
  out.u32(0);
  out.u32(c.exception->code);
  out.u32(c.exception->flags);
  out.u64(0);
  out.u64(c.exception->address);
  // One parameter is in use, the fault address; the 14 zeroed slots after it complete the fixed
  // array of 15.
  out.u32(1);
  out.u32(0);
  out.u64(c.exception->address);
  out.bytes.append(14 * 8, '\0');
  out.u32(context.size);
  out.u32(context.rva);
  end_stream(out, stream);
  return {minidump::exception, stream};
}

void put_header(Out& out, uint32_t stream_count) {
  out.u32(minidump::signature);
  out.u32(minidump::version);
  out.u32(stream_count);
  out.u32(minidump::header_size);
  out.u32(0);  // checksum, time stamp, flags
  out.u32(0);
  out.u64(0);
  out.bytes.append(std::size_t{stream_count} * minidump::directory_entry_size, '\0');
}

}  // namespace

std::string write_minidump(const MinidumpContents& c, bool big_endian) {
  Out out(big_endian);
  // Five fixed streams plus the raw ones. This must equal the number of directory() calls below,
  // since a further entry would overwrite the data after the directory.
  put_header(out, 5 + static_cast<uint32_t>(c.raw_streams.size()));
  std::size_t entry = 0;
  auto directory = [&](uint32_t type, Location where) {
    const std::size_t at = minidump::header_size + entry++ * minidump::directory_entry_size;
    out.patch<uint32_t>(at, type);
    out.patch<uint32_t>(at + 4, where.size);
    out.patch<uint32_t>(at + 8, where.rva);
  };
  std::vector<ThreadPieces> threads;
  for (const auto& t : c.threads) threads.push_back({put_context(out, t), put_blob(out, t.stack)});
  std::vector<ModulePieces> modules;
  // The two arguments may be evaluated in either order; each piece returns its own offset, so both
  // layouts are valid.
  for (const auto& m : c.modules)
    modules.emplace_back(put_name(out, m.path),
                         m.build_id.empty() ? Location{} : put_blob(out, code_view(m, big_endian)));
  // The stream is written as an argument, before directory() runs, so its size and offset are
  // final when the entry is patched.
  directory(minidump::thread_list, put_thread_list(out, c, threads));
  directory(minidump::module_list, put_module_list(out, c, modules));
  directory(minidump::memory_list, put_memory_list(out, c, threads));
  directory(minidump::system_info, put_system_info(out, c));
  const auto [exception_type, exception] = put_exception(out, c, threads);
  directory(exception_type, exception);
  for (const auto& [type, bytes] : c.raw_streams) directory(type, put_blob(out, bytes));
  return out.bytes;
}

}  // namespace sorvane::crash_reporting
