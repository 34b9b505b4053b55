#include "crash_reporting/minidump_processor.h"

#include <algorithm>
#include <cstdio>

#include "crash_reporting/minidump_format.h"

namespace sorvane::crash_reporting {
namespace {

using Bytes = std::span<const uint8_t>;

struct MemoryRegion {
  uint64_t start;
  Bytes bytes;
};

// The process memory the dump holds: the memory list and every thread's stack, sorted by start
// so each read is a binary search.
class DumpMemory {
 public:
  void add(uint64_t start, Bytes bytes) { regions_.push_back({start, bytes}); }
  void sort() {
    std::sort(regions_.begin(), regions_.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  }
  std::optional<uint64_t> u64(const MinidumpReader& dump, uint64_t address) const {
    auto it = std::upper_bound(regions_.begin(), regions_.end(), address,
                               [](uint64_t a, const MemoryRegion& r) { return a < r.start; });
    // Regions may overlap; the nearest few below the address are enough in any real dump.
    for (int tries = 0; tries < 4 && it != regions_.begin(); ++tries) {
      --it;
      if (address - it->start <= it->bytes.size())
        if (auto v = dump.u64(it->bytes, address - it->start)) return v;
    }
    return std::nullopt;
  }

 private:
  std::vector<MemoryRegion> regions_;
};

struct Registers {
  uint64_t rip = 0, rsp = 0, rbp = 0;
};

// A count of records followed by the records; some writers pad the count to eight bytes.
std::optional<uint64_t> first_record(const MinidumpReader& dump, Bytes stream, uint32_t record_size, uint32_t& count) {
  const auto n = dump.u32(stream, 0);
  if (!n) return std::nullopt;
  count = *n;
  const uint64_t packed = 4 + uint64_t{count} * record_size;
  if (stream.size() == packed + 4) return 8;
  if (stream.size() < packed) return std::nullopt;
  return 4;
}

std::string hex_bytes(Bytes bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// A GUID stored as u32, u16, u16 (little-endian) and eight bytes, as the service writes it.
std::string guid_text(Bytes g) {
  char text[40];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

void read_code_view(const MinidumpReader& dump, Bytes record, uint32_t time_stamp, DumpModule& module) {
  const auto signature = dump.u32(record, 0);
  if (!signature) return;
  if (*signature == minidump::cv_elf && record.size() > 4) {
    const Bytes build_id = record.subspan(4);
    uint8_t guid[16] = {};
    for (std::size_t i = 0; i < 16 && i < build_id.size(); ++i) guid[i] = build_id[i];
    module.debug_id = guid_text(Bytes(guid, 16));
    module.code_id = hex_bytes(build_id);
    module.debug_file = module.path;
  } else if (*signature == minidump::cv_pdb70 && record.size() >= 24) {
    const uint32_t age = *dump.u32(record, 20);
    char age_text[16];
    std::snprintf(age_text, sizeof age_text, "-%x", age);
    module.debug_id = guid_text(record.subspan(4, 16)) + age_text;
    const Bytes name = record.subspan(24);
    std::size_t end = 0;
    while (end < name.size() && name[end] != 0) ++end;
    module.debug_file.assign(reinterpret_cast<const char*>(name.data()), end);
    char code[32];
    std::snprintf(code, sizeof code, "%08X%llx", time_stamp, static_cast<unsigned long long>(module.size));
    module.code_id = code;
  }
}

// What the modules' names and CodeView records may take in all: the file's size. Module records
// point at their name and CodeView record by offset, so a crafted dump can point every module at
// one large record; without a bound each module would make its own copy (and its own hex text of
// it), gigabytes from a few megabytes. In a dump as writers lay it out no two modules share a
// record, so the records add up to less than the file and every real dump stays inside.
class RecordBudget {
 public:
  explicit RecordBudget(uint64_t bytes) : left_(bytes) {}
  // Takes `bytes` before they are read; false, taking nothing, when fewer are left.
  bool take(uint64_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

 private:
  uint64_t left_;
};

// nullopt when the records the modules point at add up to more than the budget.
std::optional<std::vector<DumpModule>> read_modules(const MinidumpReader& dump) {
  std::vector<DumpModule> modules;
  const auto stream = dump.stream(minidump::module_list);
  uint32_t count = 0;
  const auto first = stream ? first_record(dump, *stream, minidump::module_size, count) : std::nullopt;
  if (!first) return modules;
  RecordBudget budget(dump.size());
  for (uint32_t i = 0; i < count; ++i) {
    const Bytes m = stream->subspan(*first + uint64_t{i} * minidump::module_size, minidump::module_size);
    DumpModule module;
    module.base = *dump.u64(m, 0);
    module.size = *dump.u32(m, 8);
    const uint32_t name_at = *dump.u32(m, 20);
    if (!budget.take(dump.string_size_at(name_at).value_or(0))) return std::nullopt;
    module.path = dump.string_at(name_at).value_or("");
    if (auto cv = dump.range(*dump.u32(m, 80), *dump.u32(m, 76)); cv && !cv->empty()) {
      if (!budget.take(cv->size())) return std::nullopt;
      read_code_view(dump, *cv, *dump.u32(m, 16), module);
    }
    modules.push_back(std::move(module));
  }
  return modules;
}

DumpMemory read_memory(const MinidumpReader& dump, Bytes threads, uint64_t first, uint32_t thread_count) {
  DumpMemory memory;
  auto add_descriptor = [&](Bytes d) {
    const auto start = dump.u64(d, 0);
    if (auto bytes = dump.range(*dump.u32(d, 12), *dump.u32(d, 8)); start && bytes) memory.add(*start, *bytes);
  };
  if (auto list = dump.stream(minidump::memory_list)) {
    uint32_t count = 0;
    if (auto at = first_record(dump, *list, minidump::memory_descriptor_size, count))
      for (uint32_t i = 0; i < count; ++i)
        add_descriptor(list->subspan(*at + uint64_t{i} * minidump::memory_descriptor_size));
  }
  for (uint32_t i = 0; i < thread_count; ++i)
    add_descriptor(threads.subspan(first + uint64_t{i} * minidump::thread_size + 24, minidump::memory_descriptor_size));
  memory.sort();
  return memory;
}

std::optional<Registers> read_context(const MinidumpReader& dump, uint32_t size, uint32_t offset) {
  const auto context = dump.range(offset, size);
  if (!context || context->size() < minidump::amd64_context_size) return std::nullopt;
  return Registers{*dump.u64(*context, minidump::amd64_rip), *dump.u64(*context, minidump::amd64_rsp),
                   *dump.u64(*context, minidump::amd64_rbp)};
}

std::optional<std::size_t> module_of(const std::vector<DumpModule>& modules, uint64_t address) {
  for (std::size_t i = 0; i < modules.size(); ++i)
    if (modules[i].contains(address)) return i;
  return std::nullopt;
}

// The caller's registers through the saved frame pointer: [rbp] is the caller's rbp, [rbp+8] the
// return address.
std::optional<Registers> caller_by_frame_pointer(const MinidumpReader& dump, const DumpMemory& memory,
                                                 const std::vector<DumpModule>& modules, const Registers& r) {
  if (r.rbp == 0 || r.rbp % 8 != 0 || r.rbp < r.rsp) return std::nullopt;
  const auto saved_rbp = memory.u64(dump, r.rbp);
  const auto ret = memory.u64(dump, r.rbp + 8);
  if (!saved_rbp || !ret || !module_of(modules, *ret)) return std::nullopt;
  return Registers{*ret, r.rbp + 16, *saved_rbp};
}

// Code built without frame pointers: the first word above the stack pointer that points into a
// module is taken as the return address. The scan is bounded so a garbage stack ends the walk.
std::optional<Registers> caller_by_scan(const MinidumpReader& dump, const DumpMemory& memory,
                                        const std::vector<DumpModule>& modules, const Registers& r) {
  for (std::size_t i = 0; i < max_scanned_words; ++i) {
    const uint64_t slot = r.rsp + 8 * i;
    const auto value = memory.u64(dump, slot);
    if (!value) return std::nullopt;
    if (module_of(modules, *value)) return Registers{*value, slot + 8, r.rbp >= slot + 8 ? r.rbp : 0};
  }
  return std::nullopt;
}

std::vector<DumpFrame> walk_stack(const MinidumpReader& dump, const DumpMemory& memory,
                                  const std::vector<DumpModule>& modules, Registers r) {
  std::vector<DumpFrame> frames{{r.rip, module_of(modules, r.rip)}};
  while (frames.size() < max_walked_frames) {
    auto caller = caller_by_frame_pointer(dump, memory, modules, r);
    if (!caller) caller = caller_by_scan(dump, memory, modules, r);
    if (!caller || caller->rip == 0 || caller->rsp <= r.rsp) break;
    r = *caller;
    frames.push_back({r.rip, module_of(modules, r.rip)});
  }
  return frames;
}

struct ExceptionRecord {
  uint32_t thread_id;
  std::string reason;
  uint32_t context_size, context_offset;
};

std::optional<ExceptionRecord> read_exception(const MinidumpReader& dump) {
  const auto stream = dump.stream(minidump::exception);
  if (!stream || stream->size() < minidump::exception_stream_size) return std::nullopt;
  uint32_t platform = 0;
  if (auto info = dump.stream(minidump::system_info); info && info->size() >= minidump::system_info_size)
    platform = *dump.u32(*info, 20);
  const Bytes s = *stream;
  return ExceptionRecord{
      *dump.u32(s, 0),
      crash_reason_name(platform, *dump.u32(s, 8), *dump.u32(s, 12), *dump.u32(s, 32) > 0 ? *dump.u64(s, 40) : 0),
      *dump.u32(s, 160), *dump.u32(s, 164)};
}

bool walks_amd64(const MinidumpReader& dump) {
  const auto info = dump.stream(minidump::system_info);
  return !info || (info->size() >= 2 && *dump.u16(*info, 0) == minidump::processor_amd64);
}

// Linux signal numbers and si_code values of x86-64, as dumps from that platform carry them.
std::string linux_signal_name(uint32_t signal, uint32_t code) {
  struct Name {
    uint32_t signal;
    const char* name;
    const char* codes[3];  // si_code 1, 2, 3
  };
  static constexpr Name names[] = {
      {4, "SIGILL", {"ILL_ILLOPC", "ILL_ILLOPN", "ILL_ILLADR"}},
      {5, "SIGTRAP", {"TRAP_BRKPT", "TRAP_TRACE", nullptr}},
      {6, "SIGABRT", {}},
      {7, "SIGBUS", {"BUS_ADRALN", "BUS_ADRERR", "BUS_OBJERR"}},
      {8, "SIGFPE", {"FPE_INTDIV", "FPE_INTOVF", "FPE_FLTDIV"}},
      {11, "SIGSEGV", {"SEGV_MAPERR", "SEGV_ACCERR", "SEGV_BNDERR"}},
      {31, "SIGSYS", {}},
  };
  for (const auto& n : names) {
    if (n.signal != signal) continue;
    if (code >= 1 && code <= 3 && n.codes[code - 1]) return std::string(n.name) + " / " + n.codes[code - 1];
    return n.name;
  }
  return "signal " + std::to_string(signal);
}

}  // namespace

std::optional<ProcessState> process_dump(const MinidumpReader& dump) {
  const auto threads = dump.stream(minidump::thread_list);
  uint32_t count = 0;
  const auto first = threads ? first_record(dump, *threads, minidump::thread_size, count) : std::nullopt;
  if (!first) return std::nullopt;
  ProcessState state;
  auto modules = read_modules(dump);
  if (!modules) return std::nullopt;
  state.modules = std::move(*modules);
  const DumpMemory memory = read_memory(dump, *threads, *first, count);
  const auto exception = read_exception(dump);
  if (exception) state.crash_reason = exception->reason;
  const bool amd64 = walks_amd64(dump);
  for (uint32_t i = 0; i < count; ++i) {
    const Bytes t = threads->subspan(*first + uint64_t{i} * minidump::thread_size, minidump::thread_size);
    DumpThread thread{*dump.u32(t, 0), {}};
    const bool crashed = exception ? exception->thread_id == thread.id : i == 0;
    if (crashed && !state.crashing_thread) state.crashing_thread = i;
    // The exception's own context is the state at the fault; the thread list's may be later.
    auto registers =
        crashed && exception ? read_context(dump, exception->context_size, exception->context_offset) : std::nullopt;
    if (!registers) registers = read_context(dump, *dump.u32(t, 40), *dump.u32(t, 44));
    if (amd64 && registers && crashed) thread.frames = walk_stack(dump, memory, state.modules, *registers);
    state.threads.push_back(std::move(thread));
  }
  return state;
}

std::string crash_reason_name(uint32_t platform, uint32_t code, uint32_t flags, uint64_t information0) {
  if (platform == minidump::platform_linux) return linux_signal_name(code, flags);
  switch (code) {
    case 0xC0000005:
      if (information0 == 0) return "EXCEPTION_ACCESS_VIOLATION_READ";
      if (information0 == 1) return "EXCEPTION_ACCESS_VIOLATION_WRITE";
      if (information0 == 8) return "EXCEPTION_ACCESS_VIOLATION_EXEC";
      return "EXCEPTION_ACCESS_VIOLATION";
    case 0xC00000FD:
      return "EXCEPTION_STACK_OVERFLOW";
    case 0x80000003:
      return "EXCEPTION_BREAKPOINT";
    case 0x80000004:
      return "EXCEPTION_SINGLE_STEP";
    case 0xC0000006:
      return "EXCEPTION_IN_PAGE_ERROR";
    case 0xC000001D:
      return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case 0xC0000025:
      return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case 0xC000008C:
      return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case 0xC0000094:
      return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case 0xC0000095:
      return "EXCEPTION_INT_OVERFLOW";
    case 0xC0000096:
      return "EXCEPTION_PRIV_INSTRUCTION";
    case 0xC0000374:
      return "EXCEPTION_HEAP_CORRUPTION";
    case 0xC0000409:
      return "EXCEPTION_STACK_BUFFER_OVERRUN";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08x", code);
      return text;
    }
  }
}

}  // namespace sorvane::crash_reporting
