#pragma once
// Internal to the Win32 layer: text and path conversion, OS errors, file times, handles.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/metadata.h"

namespace sorvane::platform::win32 {

// UTF-8 to UTF-16. Lone surrogates written in their three-byte form (as file names may hold
// them) come back as themselves, so every listed name can be opened again.
std::wstring widen(std::string_view text);
// UTF-16 to UTF-8, a lone surrogate written in its three-byte form.
std::string narrow(std::wstring_view text);

// The path as the Win32 calls take it: a path too long for the classic form gets the
// extended-length prefix ("\\?\" or "\\?\UNC\"), its separators made backslashes.
std::wstring native_path(const std::string& path);

// "<message> (os error N)" and the kind of a Win32 error code.
Error win_error(DWORD code);
inline Error last_error() { return win_error(GetLastError()); }

inline FileTime file_time(const FILETIME& t) {
  return FileTime{(static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime};
}

// Closes a Win32 handle on destruction.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&&) = delete;
  Handle(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Metadata from an open handle of any kind (file, folder, reparse point itself).
Result<Metadata> handle_metadata(HANDLE handle);

// Writes all of `data` to `handle` (a file, a pipe, a console), in pieces a DWORD can count;
// fails with the OS error of the first write that fails.
Result<void> write_all(HANDLE handle, std::string_view data);

}  // namespace sorvane::platform::win32
