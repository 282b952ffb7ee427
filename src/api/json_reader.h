#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

// Strict reading of the server's JSON bodies. Used by the record readers only.
namespace api::json {

using Json = nlohmann::json;

// A record that does not read; thrown inside the readers and turned into an AppError at their edge.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exactly one JSON value, only white space after it. A member name that repeats within one object
// is kept under a marked name, so that a record listing that member can refuse the body.
core::Result<Json> parse_document(std::string_view text);

// The members of one JSON object, read by the rules of the records: unknown members are skipped,
// a listed member may not repeat, integers are signed 64-bit without fraction or exponent.
class Object {
 public:
  // Throws ReadError when `value` is not an object.
  Object(const Json& value, std::string_view record);

  // Throws ReadError when the member is missing, repeated or of another type.
  std::int64_t required_int(std::string_view name) const;
  std::string required_text(std::string_view name) const;
  const Json& required(std::string_view name) const;

  // Missing or null: absent. Any other value must have the type.
  std::optional<std::int64_t> optional_int(std::string_view name) const;
  std::optional<std::string> optional_text(std::string_view name) const;
  const Json* optional(std::string_view name) const;

  // Missing: the fallback. null or another type: ReadError.
  std::int64_t int_or(std::string_view name, std::int64_t fallback) const;
  std::string text_or(std::string_view name, std::string_view fallback) const;

 private:
  const Json* find(std::string_view name) const;

  const Json& value_;
  std::string record_;
};

// Value readers shared by Object and the array readers; `what` names the member in errors.
std::int64_t read_int(const Json& value, std::string_view what);
std::string read_text(const Json& value, std::string_view what);

}  // namespace api::json
