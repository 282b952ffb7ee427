/*
 * Validates and repairs UTF-8. Both text functions step through their input by the length that the
 * sequence check returns, where zero means malformed.
 */
#include "core/utf8.h"

namespace core {
// `at` must lie inside the text, since the lead byte is read without a check. On failure the
// second value is the index of the offending byte, or the text's size when the sequence is cut
// short.
Utf8Sequence utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, 0};
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, at};
  }
  // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return {0, text.size()};
    if (byte(at + k) < low || byte(at + k) > high) return {0, at + k};
    low = 0x80;
    high = 0xBF;
  }
  return {length, 0};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = utf8_sequence(text, i).length;
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = utf8_sequence(bytes, i).length;
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      // Skipping one byte lets decoding resume at the next: E2 82 41 gives two replacement
      // characters, then "A".
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace core
