#include "auth/pin_hash.h"

#include <openssl/evp.h>

#include <array>

namespace auth {

std::string hash_pin(std::string_view pin) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // One-shot SHA-256 cannot fail for in-memory input short of the process running out of memory.
  EVP_Digest(pin.data(), pin.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

}  // namespace auth
