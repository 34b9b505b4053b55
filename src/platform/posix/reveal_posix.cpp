// The FileManager1 interface (freedesktop.org) selects an item in its folder; xdg-open on the
// containing folder is the fallback for desktops without it.
#include <gio/gio.h>

#include <memory>

#include "platform/paths.h"
#include "platform/reveal.h"
#include "platform/spawn.h"

namespace sorvane::platform {
namespace {

constexpr int dbus_timeout_ms = 5000;
constexpr std::chrono::milliseconds opener_timeout{5000};

template <class T, void (*Free)(T*)>
struct GFree {
  void operator()(T* p) const { Free(p); }
};
using GErrorPtr = std::unique_ptr<GError, GFree<GError, g_error_free>>;

void free_chars(char* p) { g_free(p); }
using GCharsPtr = std::unique_ptr<char, GFree<char, free_chars>>;

void unref_object(GDBusConnection* c) { g_object_unref(c); }
using ConnectionPtr = std::unique_ptr<GDBusConnection, GFree<GDBusConnection, unref_object>>;

bool show_items_over_dbus(const std::string& path) {
  GError* raw_error = nullptr;
  GCharsPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw_error));
  GErrorPtr uri_error(raw_error);
  if (!uri) return false;
  raw_error = nullptr;
  ConnectionPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr bus_error(raw_error);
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
  auto status = run_program({"xdg-open", folder}, opener_timeout);
  if (!status) return status.error();
  if (*status != 0) return Error{ErrorKind::other, "xdg-open exited with status " + std::to_string(*status)};
  return {};
}

}  // namespace sorvane::platform
