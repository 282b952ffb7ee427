#include "api/json_writer.h"

#include <fmt/format.h>

#include "core/utf8.h"

namespace api {

std::string json_string(std::string_view value) {
  const std::string text = core::is_valid_utf8(value) ? std::string(value) : core::to_utf8_lossy(value);
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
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
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

void JsonObjectWriter::member_name(std::string_view name) {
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
