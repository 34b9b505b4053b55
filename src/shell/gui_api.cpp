// The table is filled without the gui_api.h call macros, so the names below are the libraries'.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/library.h"

#define SV_GUI_NO_CALL_MACROS
#include "shell/gui_api.h"

namespace sorvane::shell {
namespace {

// WebKitGTK's runtime name for the API version the shell is compiled against; GTK, GDK,
// JavaScriptCore and fontconfig are among the libraries it depends on, so its handle resolves their
// symbols too.
constexpr const char* web_view_library = "libwebkit2gtk-4.1.so.0";

Result<void> resolve(GuiApi& api) {
  auto library = platform::load_library(web_view_library);
  if (!library)
    return Error{ErrorKind::not_found, "the window's libraries could not be loaded: " + library.error().text};
  void* handle = library.value();
  std::string missing;
#define SV_GUI_RESOLVE(name) \
  if (!platform::resolve_entry_point(handle, #name, api.name) && missing.empty()) missing = #name;
  SV_GUI_ENTRY_POINTS(SV_GUI_RESOLVE)
#undef SV_GUI_RESOLVE
  if (!missing.empty()) return Error{ErrorKind::not_found, "the window's libraries lack " + missing};
  return {};
}

const platform::LoadedApi<GuiApi>& loaded() { return platform::load_once<GuiApi, resolve>(); }

}  // namespace

Result<void> load_gui() { return loaded().status; }

const GuiApi& gui() {
  const auto& state = loaded();
  if (!state.status) {
    std::fprintf(stderr, "%s\n", state.status.error().text.c_str());
    std::abort();
  }
  return state.api;
}

}  // namespace sorvane::shell

// The type functions are also called by name from inline code of the libraries' headers (the
// casts of the types those headers declare), so this program defines them, calling the table.
#define SV_GUI_TYPE_FUNCTION(name) \
  extern "C" GType name() { return ::sorvane::shell::gui().name(); }
SV_GUI_TYPE_FUNCTIONS(SV_GUI_TYPE_FUNCTION)
#undef SV_GUI_TYPE_FUNCTION

// So is the checked cast those casts make.
extern "C" GTypeInstance* g_type_check_instance_cast(GTypeInstance* instance, GType type) {
  return ::sorvane::shell::gui().g_type_check_instance_cast(instance, type);
}
