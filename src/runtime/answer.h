#pragma once
// What a command sends back: its result as JSON, or one sentence of error text.
#include <optional>
#include <string>
#include <utility>

#include "base/json.h"

namespace sorvane {

class Answer {
 public:
  static Answer ok(Json value = nullptr) { return Answer(std::move(value), std::nullopt); }
  // A result already written as compact JSON text (as dump_json writes it): a large result is
  // written once, straight into the text that crosses the bridge.
  static Answer ok_text(std::string json) {
    Answer a(nullptr, std::nullopt);
    a.text_ = std::move(json);
    return a;
  }
  static Answer fail(std::string text) { return Answer(nullptr, std::move(text)); }

  bool is_ok() const { return !error_; }
  // The result as a value; one given as text is read the first time it is asked for.
  const Json& value() const {
    if (text_) {
      value_ = Json::parse(*text_);
      text_.reset();
    }
    return value_;
  }
  // Appends the result as compact JSON text.
  void append_value(std::string& out) const {
    if (text_)
      out += *text_;
    else
      out += dump_json(value_);
  }
  const std::string& error() const { return *error_; }

 private:
  Answer(Json value, std::optional<std::string> error) : value_(std::move(value)), error_(std::move(error)) {}
  mutable Json value_;
  mutable std::optional<std::string> text_;
  std::optional<std::string> error_;
};

}  // namespace sorvane
