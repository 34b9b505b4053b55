#include "base/json.h"

#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace sorvane {
namespace {

// Builds the value from the parser's events. An object's member is appended to its list of
// members rather than inserted by key, which is what keeps a repeated key. A container being
// filled is only ever the last element of its parent, so the pointers on the stack stay valid.
class AsWritten final : public nlohmann::json_sax<Json> {
 public:
  Json take() { return std::move(root_); }

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(std::move(value))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Places the value in the container being filled (or as the whole value) and returns it there.
  Json& add(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return items.back();
    }
    auto& members = parent.get_ref<Json::object_t&>();
    members.emplace_back(std::move(key_), std::move(value));
    return members.back().second;
  }
  bool scalar(Json value) {
    add(std::move(value));
    return true;
  }
  bool open(Json container) {
    open_.push_back(&add(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_;
};

// Whether `text` goes into a JSON string byte for byte: ASCII from the space up, without a quote
// or a backslash, as almost every path is.
bool is_plain_json_text(std::string_view text) { return !has_special_byte(text, '"', '\\', false); }

}  // namespace

Json parse_json_as_written(std::string_view text) {
  AsWritten reader;
  if (!Json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true))
    return Json(Json::value_t::discarded);
  return reader.take();
}

void append_json_string(std::string& out, std::string_view text) {
  if (is_plain_json_text(text)) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  // Text that is not UTF-8 goes through the JSON writer, which replaces what it cannot write.
  if (!is_valid_utf8(text)) {
    out += dump_json(Json(text));
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs of bytes that need no escape are appended whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

}  // namespace sorvane
