#include <dlfcn.h>

#include "platform/library.h"

namespace sorvane::platform {

Result<void*> load_library(const char* name) {
  // Global, so that modules the library loads itself (input methods, image loaders) find it.
  void* handle = dlopen(name, RTLD_LAZY | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    return Error{ErrorKind::not_found, text != nullptr ? text : name};
  }
  return handle;
}

void* library_symbol(void* library, const char* symbol) { return dlsym(library, symbol); }

}  // namespace sorvane::platform
