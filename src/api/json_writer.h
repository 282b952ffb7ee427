#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace api {

// Writes one compact JSON object member by member, in the order of the calls.
class JsonObjectWriter {
 public:
  JsonObjectWriter() : buffer_("{") {}

  JsonObjectWriter& text(std::string_view name, std::string_view value);
  JsonObjectWriter& integer(std::string_view name, std::int64_t value);
  JsonObjectWriter& unsigned_integer(std::string_view name, std::uint64_t value);

  // The finished object; the writer is spent.
  std::string finish() &&;

 private:
  void member_name(std::string_view name);

  std::string buffer_;
  bool first_ = true;
};

// A JSON string literal; invalid UTF-8 sequences become U+FFFD.
std::string json_string(std::string_view value);

// The member "user_id" of the time-action, replay and enrolment bodies.
void write_user_id_field(JsonObjectWriter& writer, std::int64_t user_id);

}  // namespace api
