/*
 * Percent-encodes text for URLs byte by byte. Both encoders share the escaping and differ in the
 * bytes they leave alone and in how they write a space.
 */
#include "api/url_encoding.h"

namespace api {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Taking an unsigned char keeps both indexes within 0 to 15; a negative char would index before
// the table. The byte 0xC3 gives 12 and 3, hence "%C3".
void append_escaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

}  // namespace

std::string form_encode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string encode_path_segment(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == '-' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

}  // namespace api
