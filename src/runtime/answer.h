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
  static Answer fail(std::string text) { return Answer(nullptr, std::move(text)); }

  bool is_ok() const { return !error_; }
  const Json& value() const { return value_; }
  const std::string& error() const { return *error_; }

 private:
  Answer(Json value, std::optional<std::string> error) : value_(std::move(value)), error_(std::move(error)) {}
  Json value_;
  std::optional<std::string> error_;
};

}  // namespace sorvane
