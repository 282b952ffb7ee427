/*
 * Builds a compact JSON object in one growing string. Each value method first lets member_name
 * append the separator, the quoted name and the colon, then appends its value, and finish closes
 * the brace and moves the string out.
 */
#include "api/json_writer.h"

#include <fmt/format.h>

#include "core/quote.h"
#include "core/utf8.h"

namespace api {

std::string json_string(std::string_view value) {
  if (core::is_valid_utf8(value)) return core::quote(value, core::QuoteStyle::json);
  return core::quote(core::to_utf8_lossy(value), core::QuoteStyle::json);
}

void JsonObjectWriter::member_name(std::string_view name) {
  // The comma goes in front of a member, not behind it, so an object without members ends as {}
  // and the last member is not followed by a comma.
  if (!first_) buffer_.push_back(',');
  first_ = false;
  buffer_ += json_string(name);
  buffer_.push_back(':');
}

JsonObjectWriter& JsonObjectWriter::text(std::string_view name, std::string_view value) {
  member_name(name);
  buffer_ += json_string(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::integer(std::string_view name, std::int64_t value) {
  member_name(name);
  buffer_ += fmt::format("{}", value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::unsigned_integer(std::string_view name, std::uint64_t value) {
  member_name(name);
  buffer_ += fmt::format("{}", value);
  return *this;
}

std::string JsonObjectWriter::finish() && {
  buffer_.push_back('}');
  return std::move(buffer_);
}

void write_user_id_field(JsonObjectWriter& writer, std::int64_t user_id) {
  writer.integer("user_id", user_id);
}

}  // namespace api
