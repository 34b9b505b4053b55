#pragma once
// Readers that stand in for an open file: bytes held in memory, handed out in full, in short
// pieces, or with a failure on the Nth call.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/files.h"

namespace sorvane::testing {

class FaultyReader final : public platform::FileReader {
 public:
  explicit FaultyReader(std::string bytes) : bytes_(std::move(bytes)) {}

  // The `call`th read (1-based) and every later one fail with an I/O error.
  FaultyReader& fail_on_call(std::size_t call);
  // From the `call`th read on, each read hands out at most `most` bytes (at least 1).
  FaultyReader& short_from_call(std::size_t call, std::size_t most);

  platform::Result<std::size_t> read(void* buffer, std::size_t size) override;
  std::size_t calls() const { return calls_; }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
  std::size_t calls_ = 0;
  std::optional<std::size_t> fail_from_;
  std::optional<std::size_t> short_from_;
  std::size_t short_most_ = 1;
};

// The whole content of the file at `path`; empty when it cannot be read.
std::string file_bytes(const std::string& path);

}  // namespace sorvane::testing
