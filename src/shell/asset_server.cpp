/*
 * Answers requests from brotli-compressed embedded assets. A request path is percent-decoded and
 * turned into candidate names, and the first one that is found and decompresses is served. HTML
 * also has its nonce placeholders filled, and the same nonces go into the Content-Security-Policy
 * returned with it, so a document and its policy must stay paired. The policy text is parsed into
 * directives, extended and joined again.
 */
#include "shell/asset_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <random>

#include "base/utf8.h"

namespace sorvane::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Steps over both digits, so decoded output is not decoded again: "%2541" gives "%41", not
      // "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Components as Windows splits a path: "\" and "/" both separate, empty and "." components drop
// out, ".." stays.
std::string key_of(std::string_view name) {
  std::string key;
  std::size_t start = 0;
  // `<=` lets an empty last component through harmlessly, and `end + 1` then ends the loop.
  // "a//./b\c" becomes "/a/b/c"; a name with no components becomes "/".
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") (key += '/') += part;
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

const config::EmbeddedAsset* find_asset(std::span<const config::EmbeddedAsset> assets, std::string_view key) {
  for (const auto& a : assets)
    if (a.key == key) return &a;
  return nullptr;
}

std::string_view content_type_of(std::string_view name) {
  if (name.ends_with(".html")) return "text/html";
  if (name.ends_with(".js")) return "text/javascript";
  if (name.ends_with(".css")) return "text/css";
  if (name.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

std::string fresh_nonce() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::to_string(generator());
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Splits at ";" and then at spaces: the first word of a part is the directive's name, the rest its
// sources. Runs of spaces and empty parts drop out, and directives keep their order.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  std::size_t start = 0;
  while (start < policy.size()) {
    const std::size_t end = std::min(policy.find(';', start), policy.size());
    Directive d;
    std::string_view part = policy.substr(start, end - start);
    for (std::size_t p = 0; p < part.size();) {
      const std::size_t q = std::min(part.find(' ', p), part.size());
      if (q > p) (d.name.empty() ? d.name : d.sources.emplace_back()) = std::string(part.substr(p, q - p));
      p = q + 1;
    }
    if (!d.name.empty()) out.push_back(std::move(d));
    start = end + 1;
  }
  return out;
}

// Finds the first directive of that name or appends an empty one. Appending can move the vector's
// elements, so a reference from an earlier call must not be used after a later one.
std::vector<std::string>& directive(std::vector<Directive>& policy, std::string_view name) {
  for (auto& d : policy)
    if (d.name == name) return d.sources;
  return policy.emplace_back(Directive{std::string(name), {}}).sources;
}

// Replaces every occurrence of `placeholder` with its own fresh nonce; answers the nonce sources.
std::vector<std::string> replace_nonces(std::string& document, std::string_view placeholder) {
  std::vector<std::string> sources;
  for (std::size_t at = document.find(placeholder); at != std::string::npos; at = document.find(placeholder, at)) {
    const std::string nonce = fresh_nonce();
    document.replace(at, placeholder.size(), nonce);
    sources.push_back("'nonce-" + nonce + "'");
    // Resumes behind the inserted nonce, whose length may differ from the placeholder's.
    at += nonce.size();
  }
  return sources;
}

std::string join_policy(const std::vector<Directive>& policy) {
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) (out += ' ') += s;
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[4096];
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_in = compressed.size();
  BrotliDecoderResult result;
  do {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    // All input is offered at once, so a request for more input means the stream is cut short. The
    // decoder moves `next_out` past what it wrote, and only that part of the buffer is kept.
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), buffer, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // Anything but a finished stream (an error, or input that ends mid-stream) is not a file.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

// Changes `document` in place and returns the policy that fits it. `script-src` is created if
// absent and given 'self' once, then the hashes and nonces.
std::string html_policy(std::string_view policy, std::span<const std::string_view> script_hashes,
                        std::string& document) {
  auto directives = parse_policy(policy);
  auto script_nonces = replace_nonces(document, script_nonce_placeholder);
  auto style_nonces = replace_nonces(document, style_nonce_placeholder);
  auto& script = directive(directives, "script-src");
  if (std::find(script.begin(), script.end(), "'self'") == script.end()) script.emplace_back("'self'");
  for (auto hash : script_hashes) script.emplace_back(hash);
  script.insert(script.end(), script_nonces.begin(), script_nonces.end());
  // Without style nonces no `style-src` is added, since an empty one would override `default-src`
  // and block styles.
  if (!style_nonces.empty()) {
    auto& style = directive(directives, "style-src");
    style.insert(style.end(), style_nonces.begin(), style_nonces.end());
  }
  return join_policy(directives);
}

std::optional<AssetResponse> serve_asset(std::string_view request_path, const AssetStore& store) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  const std::string decoded = lossy_utf8(percent_decode(request_path));
  const std::string name = decoded.empty() ? "index.html" : decoded.starts_with('/') ? decoded.substr(1) : decoded;

  // For "/docs/" the tries are "docs", "docs.html", "docs/index.html" and "index.html", so an
  // unknown path gets the start page. An asset that fails to decompress is passed over like a
  // missing one.
  for (const std::string& candidate : {name, name + ".html", name + "/index.html", std::string("index.html")}) {
    const auto* asset = find_asset(store.assets, key_of(candidate));
    if (asset == nullptr) continue;
    auto bytes = brotli_decompress(asset->contents);
    if (!bytes) continue;
    // The type follows the candidate that matched, not the request: "/about" answered by
    // "about.html" is text/html.
    AssetResponse response{candidate, std::string(content_type_of(candidate)), std::move(*bytes), std::nullopt};
    if (candidate.ends_with(".html")) {
      std::string document =
          lossy_utf8(std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
      const std::string_view hashes[] = {store.script_hash_source};
      response.content_security_policy = html_policy(store.content_security_policy, hashes, document);
      // The body is copied back only after html_policy has put the nonces into the text.
      response.body.assign(document.begin(), document.end());
    }
    return response;
  }
  return std::nullopt;
}

}  // namespace sorvane::shell
