// Lower-casing with the system's linguistic mapping of the invariant locale, which is the simple
// Unicode mapping (the plain mapping leaves letters such as the Kelvin sign as they are); the
// two parts of the full mapping that it lacks are added here: U+0130 becomes two code points,
// and a capital sigma at the end of a word takes the final form.
#include <windows.h>

#include "platform/case_map.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {
namespace {

// Length of the well-formed UTF-8 sequence at `i`, 0 when the byte starts none.
std::size_t sequence_length(std::string_view t, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  const auto cont = [&](std::size_t k) { return k < t.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c < 0xE0) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c < 0xF0) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c < 0xF5) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

bool map_case(DWORD flags, const std::wstring& in, std::wstring& out) {
  out.resize(in.size());
  if (in.empty()) return true;
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, in.data(), static_cast<int>(in.size()), out.data(),
                              static_cast<int>(out.size()), nullptr, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return true;
}

bool is_case_ignorable(wchar_t c) {
  if (c == L'\'' || c == L'.' || c == L':' || c == 0x00B7 || c == 0x00AD || c == 0x2018 || c == 0x2019) return true;
  WORD type = 0;
  return GetStringTypeW(CT_CTYPE3, &c, 1, &type) && (type & C3_NONSPACING) != 0;
}

bool is_cased(wchar_t c) {
  const std::wstring one(1, c);
  std::wstring lower, upper;
  return map_case(LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, one, lower) &&
         map_case(LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, one, upper) && (lower != one || upper != one);
}

// A capital sigma preceded by a cased letter and not followed by one, case-ignorable
// characters skipped on both sides.
bool is_final_sigma(const std::wstring& s, std::size_t at) {
  std::size_t k = at;
  bool cased_before = false;
  while (k > 0) {
    --k;
    if (is_case_ignorable(s[k])) continue;
    cased_before = is_cased(s[k]);
    break;
  }
  if (!cased_before) return false;
  for (k = at + 1; k < s.size(); ++k) {
    if (is_case_ignorable(s[k])) continue;
    return !is_cased(s[k]);
  }
  return true;
}

bool lower_run(std::string_view run, std::string& out) {
  const std::wstring in = win32::widen(run);
  std::wstring mapped;
  if (!map_case(LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, in, mapped) || mapped.size() != in.size()) return false;
  std::wstring full;
  full.reserve(mapped.size() + 4);
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == 0x0130) {
      full.append(L"i\u0307");
    } else if (in[i] == 0x03A3) {
      full.push_back(is_final_sigma(in, i) ? 0x03C2 : 0x03C3);
    } else {
      full.push_back(mapped[i]);
    }
  }
  out.append(win32::narrow(full));
  return true;
}

}  // namespace

void unicode_lower_full(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() + text.size() / 2);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size()) {
      const std::size_t n = sequence_length(text, end);
      if (n == 0) break;
      end += n;
    }
    if (end > i && !lower_run(text.substr(i, end - i), out)) {
      out.assign(text);
      return;
    }
    // Bytes that start no well-formed sequence are kept as they are.
    while (end < text.size() && sequence_length(text, end) == 0) out.push_back(text[end++]);
    i = end;
  }
}

}  // namespace sorvane::platform
