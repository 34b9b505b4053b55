#pragma once
// Internal to the Win32 layer: COM on the calling thread for the shell's calls.
#include <windows.h>
// After windows.h: it needs its types.
#include <objbase.h>

namespace sorvane::platform::win32 {

// Enters a single-threaded apartment on the calling thread for its lifetime, as the shell's
// calls want (they may hand a request to COM objects); a thread already in one enters it again.
// Leaves only what it entered. Not movable: it belongs to the thread and the scope that made it.
class ComApartment {
 public:
  ComApartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (entered_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // False when COM refused (a thread of a multi-threaded apartment, no memory).
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

}  // namespace sorvane::platform::win32
