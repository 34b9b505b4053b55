#pragma once
// What the build compiles into the executable from the page build and config/icons: the page's
// four files Brotli-compressed, the shell's own script with its hash source, the error-report
// bridge's script, the window icons.
// The definitions are generated (embed_files.cpp writes them).
#include <cstdint>
#include <span>
#include <string_view>

namespace sorvane::config {

struct EmbeddedAsset {
  std::string_view key;                    // "/index.html", "/assets/…", "/mark.svg"
  std::span<const std::uint8_t> contents;  // the whole file, Brotli-compressed
};

struct EmbeddedIcon {
  int size = 0;                       // square, in pixels
  std::span<const std::uint8_t> png;  // 32 bits per pixel
};

std::span<const EmbeddedAsset> embedded_assets();

// The script the shell injects at document start, and its CSP hash source:
// "'sha256-" + 44 base64 characters + "'".
std::string_view shell_script();
std::string_view script_hash_source();

// The script the error-report bridge puts into the page after the shell's own, only while crash
// reporting runs (crash_reporting/page_bridge.h). Like the shell's it runs as a user script, which
// the page's policy does not govern; the policy names only the shell script's hash.
std::string_view error_report_script();

// The application icon at 16, 24, 32, 48, 64 and 256 pixels, smallest first.
std::span<const EmbeddedIcon> embedded_icons();

}  // namespace sorvane::config
