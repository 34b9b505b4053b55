/*
 * Gathers what a minidump needs from another process: modules, threads with their stacks, and the
 * exception. read_crashed_process parses the memory map once and uses it twice, to list the
 * modules and to find the mapping that holds each thread's stack pointer. Build ids come from the
 * ELF headers and notes in the process's own memory, not from the files on disk. A read that falls
 * short costs only the item concerned, such as one build id, and the rest is still collected.
 */
#include "crash_reporting/process_reader.h"

#include <elf.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace sorvane::crash_reporting {
namespace {

// The x86-64 ABI lets a leaf function use 128 bytes below the stack pointer.
constexpr uint64_t red_zone = 128;

template <class T>
std::optional<T> read_struct(int pid, uint64_t address) {
  // A short read counts as a failure, so a half-filled struct is never used. The copy avoids
  // reading T from bytes that may not be aligned for it.
  const std::string bytes = platform::read_process_memory(pid, address, sizeof(T));
  if (bytes.size() != sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

std::string build_id_in_notes(const std::string& notes) {
  std::size_t at = 0;
  while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
    Elf64_Nhdr note;
    std::memcpy(&note, notes.data() + at, sizeof note);
    const std::size_t name_at = at + sizeof note;
    // Name and descriptor are each padded to 4 bytes. With a 12-byte header, a 4-byte name and a
    // 20-byte descriptor at offset 0, the descriptor starts at 16 and the next note at 36.
    const std::size_t desc_at = name_at + ((note.n_namesz + 3) & ~3u);
    const std::size_t next = desc_at + ((note.n_descsz + 3) & ~3u);
    if (next > notes.size() || next <= at) break;
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && notes.compare(name_at, 4, "GNU\0", 4) == 0)
      return notes.substr(desc_at, note.n_descsz);
    at = next;
  }
  return {};
}

}  // namespace

std::vector<Mapping> parse_maps(const std::string& text) {
  std::vector<Mapping> maps;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Mapping m;
    char perms[8] = {};
    int path_at = 0;
    // Only start, end, permissions and offset count towards the 4; device and inode are skipped,
    // and %n records where the path begins without being counted. A line without a path leaves
    // path_at at 0 or at the line's end, so the path stays empty.
    if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %7s %" SCNx64 " %*s %*s %n", &m.start, &m.end, perms,
                    &m.offset, &path_at) < 4)
      continue;
    m.executable = perms[2] == 'x';
    if (path_at > 0 && static_cast<std::size_t>(path_at) < line.size()) m.path = line.substr(path_at);
    maps.push_back(std::move(m));
  }
  return maps;
}

std::vector<DumpedModule> modules_from_maps(const std::vector<Mapping>& maps) {
  std::vector<DumpedModule> modules;
  std::map<std::string, std::size_t> index;
  for (const auto& m : maps) {
    // Skips anonymous memory and kernel names such as [stack].
    if (m.path.empty() || m.path.front() != '/') continue;
    auto it = index.find(m.path);
    if (it == index.end()) {
      if (m.offset != 0) continue;
      index[m.path] = modules.size();
      modules.push_back({m.path, m.start, m.end - m.start, ""});
    } else if (m.end > modules[it->second].base) {
      // Gaps between mappings count too: 0x1000-0x2000 followed by 0x3000-0x4000 gives a size of
      // 0x3000.
      modules[it->second].size = m.end - modules[it->second].base;
    }
  }
  return modules;
}

std::string read_build_id(int pid, uint64_t base) {
  const auto header = read_struct<Elf64_Ehdr>(pid, base);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64)
    return {};
  // The loop below steps by sizeof(Elf64_Phdr), so the entry size must match. The cap bounds the
  // reads a damaged header can cause.
  if (header->e_phentsize != sizeof(Elf64_Phdr) || header->e_phnum > 256) return {};
  std::vector<Elf64_Phdr> phdrs;
  uint64_t first_load = UINT64_MAX;
  for (unsigned i = 0; i < header->e_phnum; ++i) {
    const auto ph = read_struct<Elf64_Phdr>(pid, base + header->e_phoff + i * sizeof(Elf64_Phdr));
    if (!ph) return {};
    // Rounded down to the segment's alignment: 0x401234 with alignment 0x1000 gives 0x401000. An
    // alignment of 0 leaves the address as it is.
    if (ph->p_type == PT_LOAD && first_load == UINT64_MAX)
      first_load = ph->p_vaddr & ~(ph->p_align ? ph->p_align - 1 : 0);
    phdrs.push_back(*ph);
  }
  // Segment addresses are relative to the first loaded segment, which sits at `base`.
  const uint64_t bias = base - (first_load == UINT64_MAX ? 0 : first_load);
  // An image linked at 0 has a bias equal to `base`; one linked and loaded at 0x400000 has a bias
  // of 0.
  for (const auto& ph : phdrs) {
    if (ph.p_type != PT_NOTE || ph.p_memsz > 64 * 1024) continue;
    const std::string id = build_id_in_notes(platform::read_process_memory(pid, bias + ph.p_vaddr, ph.p_memsz));
    if (!id.empty()) return id;
  }
  return {};
}

namespace {

DumpedThread read_thread(int pid, const std::vector<Mapping>& maps, int id, const uint64_t (&gp)[16], uint64_t rip,
                         std::size_t max_stack) {
  DumpedThread thread;
  thread.id = static_cast<uint32_t>(id);
  std::copy(std::begin(gp), std::end(gp), thread.gp.begin());
  thread.rip = rip;
  const uint64_t rsp = gp[4];
  for (const auto& m : maps) {
    if (rsp < m.start || rsp >= m.end) continue;
    // Clamped to the mapping: with a start of 0x1000 and rsp at 0x1040, the red zone would begin
    // at 0xfc0, so the copy begins at 0x1000.
    thread.stack_start = rsp - red_zone >= m.start ? rsp - red_zone : m.start;
    // When the cap cuts the stack, the part nearest the stack pointer, with the innermost frames,
    // is kept.
    const uint64_t size = std::min<uint64_t>(m.end - thread.stack_start, max_stack);
    thread.stack = platform::read_process_memory(pid, thread.stack_start, size);
    break;
  }
  return thread;
}

}  // namespace

MinidumpContents read_crashed_process(int pid, const platform::CrashMessage& message,
                                      const std::vector<platform::ThreadRegisters>& others) {
  MinidumpContents contents;
  const auto maps = parse_maps(platform::read_process_maps(pid));
  contents.modules = modules_from_maps(maps);
  for (auto& module : contents.modules) module.build_id = read_build_id(pid, module.base);
  contents.threads.push_back(read_thread(pid, maps, message.thread_id, message.gp, message.rip, max_stack_bytes));
  for (const auto& other : others) {
    // The crashing thread is already first in the list, with the registers from the message, and
    // it counts towards the limit.
    if (other.id == message.thread_id || contents.threads.size() >= max_dumped_threads) continue;
    uint64_t gp[16];
    std::copy(other.gp.begin(), other.gp.end(), gp);
    contents.threads.push_back(read_thread(pid, maps, other.id, gp, other.rip, max_other_stack_bytes));
  }
  contents.exception = DumpedException{static_cast<uint32_t>(message.thread_id), static_cast<uint32_t>(message.signal),
                                       static_cast<uint32_t>(message.code), message.fault_address};
  return contents;
}

}  // namespace sorvane::crash_reporting
