// The FileManager1 interface (freedesktop.org) selects an item in its folder; xdg-open on the
// containing folder is the fallback for desktops without it.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/library.h"
#include "platform/paths.h"
#include "platform/posix/xdg_open.h"
#include "platform/reveal.h"

namespace sorvane::platform {
namespace {

constexpr int dbus_timeout_ms = 5000;
constexpr std::chrono::milliseconds opener_timeout{5000};

// GIO (with GLib and GObject, which it depends on) is loaded the first time an item is shown, so
// that starts which never show one do not map it.
#define SV_GIO_ENTRY_POINTS(X)              \
  X(g_dbus_address_escape_value)            \
  X(g_dbus_connection_call_sync)            \
  X(g_dbus_connection_close_sync)           \
  X(g_dbus_connection_new_for_address_sync) \
  X(g_error_free)                           \
  X(g_filename_to_uri)                      \
  X(g_free)                                 \
  X(g_object_unref)                         \
  X(g_variant_new)                          \
  X(g_variant_unref)

struct GioApi {
  SV_GIO_ENTRY_POINTS(SV_ENTRY_POINT_MEMBER)
};

Result<void> resolve(GioApi& api) {
  auto library = load_library("libgio-2.0.so.0");
  if (!library) return library.error();
#define SV_GIO_RESOLVE(name) \
  if (!resolve_entry_point(library.value(), #name, api.name)) return Error{ErrorKind::not_found, "GIO lacks " #name};
  SV_GIO_ENTRY_POINTS(SV_GIO_RESOLVE)
#undef SV_GIO_RESOLVE
  return {};
}

// The table, or null when GIO cannot be loaded (the caller then falls back to xdg-open).
const GioApi* gio() { return loaded_or_null<GioApi, resolve>(); }

}  // namespace
}  // namespace sorvane::platform

// Calls by name through the table; only reached once gio() answered it.
#define g_dbus_address_escape_value (::sorvane::platform::gio()->g_dbus_address_escape_value)
#define g_dbus_connection_call_sync (::sorvane::platform::gio()->g_dbus_connection_call_sync)
#define g_dbus_connection_close_sync (::sorvane::platform::gio()->g_dbus_connection_close_sync)
#define g_dbus_connection_new_for_address_sync (::sorvane::platform::gio()->g_dbus_connection_new_for_address_sync)
#define g_error_free (::sorvane::platform::gio()->g_error_free)
#define g_filename_to_uri (::sorvane::platform::gio()->g_filename_to_uri)
#define g_free (::sorvane::platform::gio()->g_free)
#define g_object_unref (::sorvane::platform::gio()->g_object_unref)
#define g_variant_new (::sorvane::platform::gio()->g_variant_new)
#define g_variant_unref (::sorvane::platform::gio()->g_variant_unref)

namespace sorvane::platform {
namespace {

template <class T, void (*Free)(T*)>
struct GFree {
  void operator()(T* p) const { Free(p); }
};
void free_error(GError* e) { g_error_free(e); }
using GErrorPtr = std::unique_ptr<GError, GFree<GError, free_error>>;

void free_chars(char* p) { g_free(p); }
using GCharsPtr = std::unique_ptr<char, GFree<char, free_chars>>;

// A connection of our own, closed before it goes.
void close_connection(GDBusConnection* c) {
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}
using ConnectionPtr = std::unique_ptr<GDBusConnection, GFree<GDBusConnection, close_connection>>;

// The user's session bus, as the environment names it or as the socket of the user's runtime
// folder; nullopt when there is none to join. GLib's own lookup falls back on creating a folder
// in the home (~/.cache) and on starting a bus of its own, which writes the home too: showing an
// item must do neither, so buses that only such a start would make ("autolaunch:") are not used.
std::optional<std::string> session_bus_address() {
  if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named != nullptr && *named != '\0') {
    if (std::string_view(named).find("autolaunch:") != std::string_view::npos) return std::nullopt;
    return std::string(named);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  const std::string socket = std::string(runtime) + "/bus";
  struct stat st;
  if (lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  GCharsPtr escaped(g_dbus_address_escape_value(socket.c_str()));
  return "unix:path=" + std::string(escaped.get());
}

ConnectionPtr join_session_bus() {
  const auto address = session_bus_address();
  if (!address) return nullptr;
  GError* raw_error = nullptr;
  ConnectionPtr bus(
      g_dbus_connection_new_for_address_sync(address->c_str(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &raw_error));
  GErrorPtr bus_error(raw_error);
  return bus;
}

bool show_items_over_dbus(const std::string& path) {
  if (gio() == nullptr) return false;
  GError* raw_error = nullptr;
  GCharsPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw_error));
  GErrorPtr uri_error(raw_error);
  if (!uri) return false;
  ConnectionPtr bus = join_session_bus();
  if (!bus) return false;
  const char* uris[] = {uri.get(), nullptr};
  raw_error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, dbus_timeout_ms, nullptr, &raw_error);
  GErrorPtr call_error(raw_error);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

Result<void> show_in_file_manager(const std::string& path) {
  if (path.empty() || path.front() != path_separator) return Error{ErrorKind::invalid_input, "not an absolute path"};
  if (show_items_over_dbus(path)) return {};
  // An absolute path's folder starts with the separator, so xdg-open never reads it as an option.
  std::string folder = parent_path(path);
  if (folder.empty()) return Error{ErrorKind::invalid_input, "no containing folder"};
  return posix::xdg_open(folder, opener_timeout);
}

}  // namespace sorvane::platform
