/*
 * Converts between the UTF-8 the program holds and what the Win32 API takes and gives. Text and
 * paths go in through widen and native_path; system messages come back through narrow inside
 * win_error. handle_metadata turns a handle's raw fields into a Metadata and reports failure
 * through last_error, hence win_error. The two converters mirror each other on lone surrogates,
 * and widen replaces malformed bytes instead of failing, so neither reports an error.
 */
#include <cstdint>

#include "base/utf8.h"
#include "platform/win32/wide.h"

namespace sorvane::platform::win32 {

std::wstring widen(std::string_view text) {
  std::wstring out;
  // The byte count is room enough: sequences of one to three bytes give one unit, four bytes give
  // two, and a bad byte gives one.
  out.reserve(text.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    const unsigned char b = byte(i);
    // The fallback for a byte that starts no complete sequence: it alone becomes U+FFFD, and
    // decoding resumes at the next byte. A cut-off E2 82 at the end gives two of them.
    uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b < 0xE0 && i + 1 < text.size() && (byte(i + 1) & 0xC0) == 0x80) {
      cp = ((b & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
      len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && i + 2 < text.size() && (byte(i + 1) & 0xC0) == 0x80 &&
               (byte(i + 2) & 0xC0) == 0x80) {
      cp = ((b & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      len = 3;
      // An overlong form such as E0 80 80 is replaced as a whole; surrogates pass this test on
      // purpose.
      if (cp < 0x800) cp = 0xFFFD;
    } else if (b >= 0xF0 && b < 0xF5 && i + 3 < text.size() && (byte(i + 1) & 0xC0) == 0x80 &&
               (byte(i + 2) & 0xC0) == 0x80 && (byte(i + 3) & 0xC0) == 0x80) {
      cp = ((b & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here: the top ten bits, 0x3D, give D83D and the low ten, 0x200, give
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = static_cast<uint16_t>(text[i]);
    // Only a high surrogate directly followed by a low one is joined, and the low one is then
    // skipped; otherwise the unit goes on alone.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
      const uint32_t low = static_cast<uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    append_utf8(out, cp);  // an unpaired surrogate keeps its three-byte form
  }
  return out;
}

std::wstring native_path(const std::string& path) {
  std::wstring wide = widen(path);
  // The classic form holds MAX_PATH characters, and a folder's path must leave room for an
  // 8.3 name after it.
  constexpr std::size_t classic_limit = MAX_PATH - 12;
  // The length is counted in UTF-16 units, not UTF-8 bytes. A short path keeps its forward
  // slashes.
  if (wide.size() < classic_limit || wide.starts_with(L"\\\\?\\")) return wide;
  // Windows does not convert slashes behind the extended-length prefix, so it must be done here:
  // "C:/a" becomes "C:\a" before the prefix goes on.
  for (auto& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  // A long path without a drive root or a UNC start gets no prefix, which works only on full
  // paths.
  return wide;
}

Error win_error(DWORD code) {
  ErrorKind kind = ErrorKind::other;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY:
      kind = ErrorKind::not_found;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      kind = ErrorKind::access_denied;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      kind = ErrorKind::in_use;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      kind = ErrorKind::already_exists;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
      kind = ErrorKind::invalid_input;
      break;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_CRC:
    case ERROR_DISK_FULL:
      kind = ErrorKind::io;
      break;
    default:
      break;
  }
  // With ALLOCATE_BUFFER the system stores a buffer of its own in this pointer, to be freed with
  // LocalFree once narrow has copied the text.
  wchar_t* message = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = n > 0 ? narrow(std::wstring_view(message, n)) : "Unknown error";
  if (message != nullptr) LocalFree(message);
  // System messages end in a full stop and a line break, which would split the text from the error
  // number added after it.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return Error{kind, text + " (os error " + std::to_string(code) + ")", static_cast<int>(code)};
}

Result<Metadata> handle_metadata(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return last_error();
  Metadata m;
  m.attributes = info.dwFileAttributes;
  if (m.attributes & attr::reparse_point) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) m.reparse_tag = tag.ReparseTag;
  }
  // A folder keeps the default length.
  if (!(m.attributes & attr::directory))
    m.length = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  m.volume = info.dwVolumeSerialNumber;
  m.file_index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  m.links = info.nNumberOfLinks;
  m.last_write = file_time(info.ftLastWriteTime);
  m.creation = file_time(info.ftCreationTime);
  return m;
}

}  // namespace sorvane::platform::win32
