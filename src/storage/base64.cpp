/*
 * Converts between raw bytes and padded Base64 text. Encoding packs three bytes into 24 bits and
 * cuts them into four symbols; decoding reverses this with a lookup table built at compile time.
 * The decoder is strict about length, alphabet and leftover bits. Its main loop does not stop at a
 * bad character but only notes that one occurred, and a second scan then finds the position for
 * the error message.
 */
#include "storage/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace storage {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real symbol values are 0 to 63, so bit 7 is set only in this marker.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  // Characters outside the alphabet keep the marker, '=' included, so padding in the middle of the
  // text is refused.
  for (auto& v : table) v = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr auto kDecode = make_decode_table();

core::AppError invalid_symbol(std::string_view text, std::size_t offset) {
  // Going through unsigned char prints bytes above 127 as 128 to 255 instead of negative numbers.
  return core::AppError::msg(fmt::format("Invalid symbol {}, offset {}.",
                                         static_cast<unsigned>(static_cast<unsigned char>(text[offset])), offset));
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(kAlphabet[v >> 6 & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  // A lone byte fills two symbols, the second padded with four zero bits: "M" becomes "TQ==".
  if (rest == 1) {
    const std::uint32_t v = byte(i) << 16;
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.append("==");
  } else if (rest == 2) {
    // Two bytes fill three symbols, the third padded with two zero bits: "Ma" becomes "TWE=".
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(kAlphabet[v >> 6 & 63]);
    out.push_back('=');
  }
  return out;
}

// Replaces the contents of `out`. After an error it may hold partly decoded bytes, so it is
// meaningful only on success.
core::Status base64_decode(std::string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return {};
  std::size_t padding = 0;
  // At most two '=' count as padding. In "A===" the one at offset 1 is treated as data and
  // reported as an invalid symbol.
  if (text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_len = text.size() - padding;
  // Errors name the first character outside the alphabet before anything else; that slower scan
  // runs only once decoding has failed.
  const auto refuse = [&](std::string_view fallback) -> core::Status {
    for (std::size_t i = 0; i < data_len; ++i) {
      if (kDecode[static_cast<unsigned char>(text[i])] == kInvalid) return invalid_symbol(text, i);
    }
    return core::AppError::msg(std::string(fallback));
  };
  if (text.size() % 4 != 0) return refuse("Invalid padding");

  // "TWE=" gives 4 / 4 * 3 - 1 = 2 bytes. The length is a non-zero multiple of 4 here, so the
  // subtraction cannot wrap.
  out.resize(text.size() / 4 * 3 - padding);
  const auto sym = [&](std::size_t k) {
    return static_cast<std::uint32_t>(kDecode[static_cast<unsigned char>(text[k])]);
  };
  // A padded last group is left out of the loop and decoded separately below.
  const std::size_t full = padding == 0 ? text.size() : text.size() - 4;
  std::uint32_t seen = 0;  // an invalid character sets bit 7
  std::size_t o = 0;
  for (std::size_t i = 0; i < full; i += 4) {
    const std::uint32_t a = sym(i), b = sym(i + 1), c = sym(i + 2), d = sym(i + 3);
    seen |= a | b | c | d;
    const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    // Valid symbols keep v below 24 bits, so no mask is needed; bytes made from invalid ones are
    // refused after the loop.
    out[o++] = static_cast<char>(v >> 16);
    out[o++] = static_cast<char>(v >> 8 & 0xFF);
    out[o++] = static_cast<char>(v & 0xFF);
  }
  if (padding == 0) {
    if (seen & 0x80) return refuse("Invalid symbol");
    return {};
  }
  const std::size_t i = full;
  // Only the symbols before the padding are checked, since '=' itself would set bit 7.
  seen |= sym(i) | sym(i + 1) | (padding == 1 ? sym(i + 2) : 0);
  if (seen & 0x80) return refuse("Invalid symbol");
  const auto last_symbol = [&](std::size_t k) {
    return core::AppError::msg(fmt::format("Invalid last symbol {}, offset {}.",
                                           static_cast<unsigned>(static_cast<unsigned char>(text[k])), k));
  };
  if (padding == 1) {
    // The third symbol's low two bits belong to no byte and must be zero, so "TWE=" passes but
    // "TWF=" (5 & 3 = 1) is refused.
    if ((sym(i + 2) & 0x03) != 0) return last_symbol(i + 2);
    const std::uint32_t v = sym(i) << 18 | sym(i + 1) << 12 | sym(i + 2) << 6;
    out[o++] = static_cast<char>(v >> 16);
    out[o++] = static_cast<char>(v >> 8 & 0xFF);
  } else {
    // Here four bits are left over: "TQ==" passes, while "TR==" (17 & 15 = 1) is refused at offset
    // 1.
    if ((sym(i + 1) & 0x0F) != 0) return last_symbol(i + 1);
    const std::uint32_t v = sym(i) << 18 | sym(i + 1) << 12;
    out[o++] = static_cast<char>(v >> 16);
  }
  return {};
}

}  // namespace storage
