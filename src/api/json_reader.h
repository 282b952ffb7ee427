#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/json_scanner.h"
#include "core/result.h"

// Strict reading of the server's JSON bodies. Used by the record readers only.
namespace api::json {

using Json = nlohmann::json;

// The most values a parse holds in memory at once: the values kept of a document, or of the rest of
// it and of one streamed element. A value costs tens of bytes in memory but only a few in the text
// ("{}," or "0,"). Values that are skipped are not held and not counted.
inline constexpr std::size_t kMaxHeldValues = 100'000;

struct Schema;

// A member a record reads, and how its value is read: by `value`, or kept whole when null.
struct SchemaMember {
  std::string_view name;
  const Schema* value = nullptr;
};

// What a record reads of a value. An object keeps its listed `members` and skips every other
// member unread; an array (`elements` set) reads each element by `elements`. A value of the other
// kind is kept whole, for the record's reader to refuse by its type.
struct Schema {
  std::span<const SchemaMember> members;
  const Schema* elements = nullptr;
  // An array whose elements go one by one to the parse's sink and are not kept.
  bool streamed = false;
};

// Exactly one JSON value, only white space after it, kept whole. A member name that repeats
// within one object is kept under a marked name, so that a record listing that member refuses the
// body (as it does when a received name spells the mark, "\u0000repeated:" and the member's name).
// More than `max_held` values, or a string, member name or number longer than kMaxTokenBytes, end
// the parse with an error.
core::Result<Json> parse_document(std::string_view text, std::size_t max_held = kMaxHeldValues);

// Refuses an element by throwing ReadError; its text becomes the parse's error.
using ElementSink = std::function<void(const Json& element)>;

// As parse_document, but only what `schema` reads is kept, checked and counted: everything else
// is skipped without being copied, however long (it must still be valid JSON). Every element of
// the streamed array goes to `on_element` as soon as it is complete, in document order, and is not
// kept: that array stays empty in the result. Memory then holds the rest of the document and one
// element, each up to `max_held` values.
core::Result<Json> parse_read(std::string_view text, const Schema& schema, const ElementSink* on_element = nullptr,
                              std::size_t max_held = kMaxHeldValues);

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
