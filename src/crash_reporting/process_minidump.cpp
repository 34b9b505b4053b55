#include "crash_reporting/process_minidump.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "crash_reporting/scrub.h"
#include "platform/console.h"

namespace sorvane::crash_reporting {
namespace {

using nlohmann::json;

std::string hex_address(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The file mapped read-only; the descriptor is closed as soon as the mapping exists.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* data = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = static_cast<const uint8_t*>(data);
        size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    close(fd);
  }
  ~MappedFile() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::optional<std::span<const uint8_t>> bytes() const {
    if (!data_) return std::nullopt;
    return std::span<const uint8_t>(data_, size_);
  }

 private:
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

json crash_frames(const ProcessState& state) {
  json frames = json::array();
  const auto& thread = state.threads[*state.crashing_thread];
  for (auto it = thread.frames.rbegin(); it != thread.frames.rend(); ++it)
    if (it->module) frames.push_back({{"instruction_addr", hex_address(it->instruction)}});
  if (frames.empty()) return nullptr;
  return {{"frames", std::move(frames)}};
}

}  // namespace

std::optional<json> minidump_module_image(const DumpModule& module) {
  const std::string name(path_base_name(module.path));
  if (module.debug_id.empty()) return std::nullopt;
  json image = {{"type", "symbolic"},        {"name", name},          {"image_addr", hex_address(module.base)},
                {"image_size", module.size}, {"id", module.debug_id}, {"code_id", module.code_id},
                {"image_vmaddr", "0x0"}};
  if (!module.debug_file.empty()) image["debug_file"] = std::string(path_base_name(module.debug_file));
  return image;
}

std::optional<CrashDetails> crash_details(std::span<const uint8_t> bytes, std::vector<std::string>& warnings) {
  const auto dump = MinidumpReader::open(bytes, warnings);
  if (!dump) return std::nullopt;
  const auto state = process_dump(*dump);
  if (!state || !state->crashing_thread || *state->crashing_thread >= state->threads.size()) return std::nullopt;
  CrashDetails details;
  details.stacktrace = crash_frames(*state);
  for (const auto& module : state->modules)
    if (auto image = minidump_module_image(module)) details.images.push_back(std::move(*image));
  details.reason = state->crash_reason.value_or("Native crash");
  return details;
}

void process_minidump(Scope& scope, const std::string& path) {
  scope.clear_attachments();
  std::optional<CrashDetails> details;
  {
    const MappedFile file(path);
    if (auto bytes = file.bytes()) {
      std::vector<std::string> warnings;
      details = crash_details(*bytes, warnings);
      for (const auto& warning : warnings) platform::write_standard_error(warning + "\n");
    }
  }
  scope.add_event_processor([details = std::move(details)](json& event) {
    json exception = {{"type", "Native crash"}};
    if (details) {
      exception["type"] = details->reason;
      if (!details->stacktrace.is_null()) exception["stacktrace"] = details->stacktrace;
      event["debug_meta"]["images"] = details->images;
    }
    event["exception"] = {{"values", json::array({std::move(exception)})}};
  });
}

}  // namespace sorvane::crash_reporting
