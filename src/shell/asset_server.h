#pragma once
// Serving the embedded page to the web view: a request path on the application's own origin is
// resolved to one stored file (with fallbacks to the page document), decompressed and typed;
// HTML is answered with the content security policy.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded.h"

namespace sorvane::shell {

// What serve_asset reads: the stored files, the configured policy and the hash sources that go
// to script-src of every HTML page.
struct AssetStore {
  std::span<const config::EmbeddedAsset> assets;
  std::string_view content_security_policy;
  std::string_view script_hash_source;
};

struct AssetResponse {
  std::string served_name;   // the name that found the file, e.g. "index.html"
  std::string content_type;  // "text/html", "text/javascript", "text/css", "image/svg+xml"
  std::vector<std::uint8_t> body;
  std::optional<std::string> content_security_policy;  // only for HTML
};

// Resolves and answers one request path ("/", "/assets/x.js/", "/mark%2Esvg"). nullopt only
// when neither the path nor any fallback, "index.html" included, is stored intact.
// Decompresses on every call; nothing is cached. Thread-safe.
std::optional<AssetResponse> serve_asset(std::string_view request_path, const AssetStore& store);

// Brotli-decompresses `compressed` through 4,096-byte buffers; nullopt when it is not a complete,
// valid stream.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

// The policy header of an HTML document: `policy` split into directives, nonce placeholders of
// `document` replaced by fresh nonces (script and style), and `'self'` plus the hash sources added
// to script-src. Rewrites `document` in place when it holds placeholders.
std::string html_policy(std::string_view policy, std::span<const std::string_view> script_hashes, std::string& document);

// The placeholders the shell replaces with a nonce in served HTML.
inline constexpr std::string_view script_nonce_placeholder = "__SORVANE_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__SORVANE_STYLE_NONCE__";

}  // namespace sorvane::shell
