#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace auth::fingerprint {

// Instruction codes of the R503 commands this program issues.
namespace instruction {
inline constexpr std::uint8_t kGenImg = 0x01;
inline constexpr std::uint8_t kImg2Tz = 0x02;
inline constexpr std::uint8_t kSearch = 0x04;
inline constexpr std::uint8_t kRegModel = 0x05;
inline constexpr std::uint8_t kStore = 0x06;
inline constexpr std::uint8_t kDeleteChar = 0x0C;
inline constexpr std::uint8_t kEmpty = 0x0D;
inline constexpr std::uint8_t kTemplateNum = 0x1D;
inline constexpr std::uint8_t kAuraLedConfig = 0x35;
inline constexpr std::uint8_t kCheckSensor = 0x36;
inline constexpr std::uint8_t kSoftRst = 0x3D;
}  // namespace instruction

inline constexpr std::uint8_t kPacketCommand = 0x01;
inline constexpr std::uint8_t kPacketData = 0x02;
inline constexpr std::uint8_t kPacketAck = 0x07;

// The parsed acknowledge of the sensor.
struct SensorResponse {
  std::uint8_t code = 0;           // confirmation code, 0x00 = success
  std::vector<std::uint8_t> data;  // instruction-specific bytes after the code

  bool operator==(const SensorResponse&) const = default;
};

// The command packet: header EF 01, address FF FF FF FF, identifier 01, length (high byte always
// 00), instruction, parameters, 16-bit sum of identifier to last parameter. At most 252
// parameter bytes fit.
std::vector<std::uint8_t> build_packet(std::uint8_t code, std::span<const std::uint8_t> params = {});

// Reads an acknowledge from the start of `bytes` (trailing bytes are ignored). Nothing when fewer
// than 12 bytes, a wrong header or an identifier other than 07. Address and checksum are not
// examined.
std::optional<SensorResponse> parse_response(std::span<const std::uint8_t> bytes);

// "[EF, 01, FF]": the byte-list form of log lines and error texts.
std::string hex_list(std::span<const std::uint8_t> bytes);

// "0A": one byte as two upper-case hexadecimal digits.
std::string hex_byte(std::uint8_t byte);

}  // namespace auth::fingerprint
