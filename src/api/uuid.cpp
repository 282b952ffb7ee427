/*
 * Draws 16 random bytes from OpenSSL, sets the version and variant bits and prints the result as
 * hyphenated hex.
 */
#include "api/uuid.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

namespace api {

core::Result<std::string> new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return core::AppError::wrap("Failed to draw random bytes for an entry id", std::string(text));
  }
  // Only the high bits are replaced: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Gives groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace api
