/*
 * Builds and reads the sensor's byte packets and renders bytes as hexadecimal. Both directions
 * share one layout: nine bytes ending in the length, then the code, optional bytes and a two-byte
 * checksum, where the length counts what follows it.
 */
#include "auth/fingerprint/packet.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace auth::fingerprint {

std::vector<std::uint8_t> build_packet(std::uint8_t code, std::span<const std::uint8_t> params) {
  // Counts the code and the two checksum bytes as well; more than 252 parameters would wrap the
  // cast.
  const auto length = static_cast<std::uint8_t>(params.size() + 3);
  const std::array<std::uint8_t, 10> head{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, kPacketCommand, 0x00, length, code};
  // Sized once: the packet is never moved while it is filled.
  std::vector<std::uint8_t> packet(head.size() + params.size() + 2);
  const auto body = std::copy(head.begin(), head.end(), packet.begin());
  const auto checksum = std::copy(params.begin(), params.end(), body);
  std::uint32_t sum = 0;
  // The sum starts at the identifier: a sensor check gives 01+00+03+36 = 3A, stored as 00 3A.
  for (auto it = packet.begin() + 6; it != checksum; ++it) sum += *it;
  checksum[0] = static_cast<std::uint8_t>((sum >> 8) & 0xFF);
  checksum[1] = static_cast<std::uint8_t>(sum & 0xFF);
  return packet;
}

std::optional<SensorResponse> parse_response(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return std::nullopt;
  if (bytes[0] != 0xEF || bytes[1] != 0x01 || bytes[6] != kPacketAck) return std::nullopt;
  SensorResponse response;
  response.code = bytes[9];
  const std::size_t length = (static_cast<std::size_t>(bytes[7]) << 8) | bytes[8];
  // With length 5, bytes 10 and 11 are data and the checksum starts at 12. If the input is too
  // short, data stays empty but the code is still returned, so callers must check the data size.
  if (length >= 4 && bytes.size() > length + 7) {
    response.data.assign(bytes.begin() + 10, bytes.begin() + static_cast<std::ptrdiff_t>(7 + length));
  }
  return response;
}

std::string hex_list(std::span<const std::uint8_t> bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ", ";
    out += hex_byte(bytes[i]);
  }
  out += "]";
  return out;
}

std::string hex_byte(std::uint8_t byte) {
  return fmt::format("{:02X}", byte);
}

}  // namespace auth::fingerprint
