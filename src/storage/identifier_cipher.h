#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace storage {

using IdentifierKey = std::array<std::uint8_t, 32>;

// SHA-256 of the terminal id bytes immediately followed by the salt bytes.
IdentifierKey derive_identifier_key(std::string_view terminal_id, std::string_view salt);

// Decodes a stored identifier into `out` (nonce || ciphertext || tag), with the first two errors
// of IdentifierCipher::decrypt: "Failed to decode base64", "Invalid encrypted data: too short".
core::Status decode_stored_identifier(std::string_view stored, std::string& out);

// AES-256-GCM over identifiers. Stored form: standard padded base64 of nonce (12 bytes) ||
// ciphertext || tag (16 bytes), no associated data. Thread-safe: each call uses its own context.
class IdentifierCipher {
 public:
  explicit IdentifierCipher(const IdentifierKey& key);
  ~IdentifierCipher();
  IdentifierCipher(IdentifierCipher&& other) noexcept;
  IdentifierCipher& operator=(IdentifierCipher&&) = delete;
  IdentifierCipher(const IdentifierCipher&) = delete;
  IdentifierCipher& operator=(const IdentifierCipher&) = delete;

  // Fresh random nonce every time. Fails only beyond the GCM length limit ("Encryption failed: {}").
  core::Result<std::string> encrypt(std::string_view plain) const;

  // Errors, tested in this order: "Failed to decode base64" (over the decoder's error),
  // "Invalid encrypted data: too short", "Decryption failed: {}", "Invalid UTF-8 in decrypted data".
  core::Result<std::string> decrypt(std::string_view stored) const;

  // Decrypts many stored texts in turn with one prepared context and reused buffers: the offline
  // lookup's path. One decryptor belongs to one thread at a time.
  class Decryptor {
   public:
    explicit Decryptor(const IdentifierCipher& cipher);
    ~Decryptor();
    Decryptor(const Decryptor&) = delete;
    Decryptor& operator=(const Decryptor&) = delete;

    // The plain text, valid until the next call. Same errors as IdentifierCipher::decrypt.
    core::Result<std::string_view> decrypt(std::string_view stored);

    // The same for an identifier already decoded by decode_stored_identifier: the errors from
    // "Invalid encrypted data: too short" on.
    core::Result<std::string_view> decrypt_decoded(std::string_view decoded);

   private:
    const IdentifierCipher& cipher_;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    bool keyed_ = false;
    std::string decoded_;
    std::string plain_;
  };

 private:
  IdentifierKey key_;
  EVP_CIPHER* aes_gcm_ = nullptr;  // fetched once
};

}  // namespace storage
