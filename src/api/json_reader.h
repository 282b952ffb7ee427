#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// The most values a parse holds in memory at once: a document, or the rest of it and one streamed
// element. A value costs tens of bytes in memory but only a few in the text ("{}," or "0,").
inline constexpr std::size_t kMaxHeldValues = 100'000;

// The longest string, member name or number a body may hold, in bytes of its text (a string's
// between its quotes, escapes as written). The longest field a record reads is a few hundred bytes;
// the library's reader holds a token several times over (its buffers, the document, an error's
// quote), so a longer one is refused before it is read.
inline constexpr std::size_t kMaxTokenBytes = std::size_t{64} << 10;

// The most of a received token (a string, a number, the text at a syntax error) an error quotes,
// in characters; "…" marks a cut.
inline constexpr std::size_t kQuotedTokenCharacters = 32;

// Exactly one JSON value, only white space after it. A member name that repeats within one object
// is kept under a marked name, so that a record listing that member can refuse the body. More
// than `max_held` values, or a token longer than kMaxTokenBytes, end the parse with an error.
core::Result<Json> parse_document(std::string_view text, std::size_t max_held = kMaxHeldValues);

// Refuses an element by throwing ReadError; its text becomes the parse's error.
using ElementSink = std::function<void(const Json& element)>;

// As parse_document, but every element of the array at `path` (member names from the top-level
// object down, e.g. data, users) goes to `on_element` as soon as it is complete, in document order,
// and is not kept: that array stays empty in the result. Memory then holds the rest of the document
// and one element, each up to `max_held` values, however long the array.
core::Result<Json> parse_streamed(std::string_view text, std::span<const std::string_view> path,
                                  const ElementSink& on_element, std::size_t max_held = kMaxHeldValues);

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
