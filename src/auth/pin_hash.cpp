#include "auth/pin_hash.h"

#include <openssl/crypto.h>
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

bool pin_matches_hash(std::string_view pin, std::string_view stored_hash) {
  const std::string computed = hash_pin(pin);
  // The length of a hash is no secret; its bytes are.
  if (computed.size() != stored_hash.size()) return false;
  return CRYPTO_memcmp(computed.data(), stored_hash.data(), computed.size()) == 0;
}

}  // namespace auth
