/*
 * Encrypts and decrypts identifiers with AES-256-GCM under a key hashed from the terminal id and a
 * salt. A stored value is the base64 text of nonce, ciphertext and tag in that order, and
 * decryption takes it apart by the same fixed lengths. Encryption makes a new context per call,
 * while a `Decryptor` keeps its context and buffers across many values. Its result is a view into
 * its own buffer, valid until the next decryption or its end; `IdentifierCipher::decrypt` returns
 * a copy instead.
 */
#include "storage/identifier_cipher.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/utf8.h"
#include "storage/base64.h"

namespace storage {
namespace {

// Equals OpenSSL's default IV length for AES-GCM, so the code has no need to set one.
constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
// AES-GCM can encrypt at most 2^36 - 32 bytes under one nonce.
constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;
// EVP takes int lengths; longer input goes through in pieces.
constexpr std::size_t kChunk = INT_MAX / 2;

// The text of the newest OpenSSL error, or `fallback` when the library queued none.
std::string cipher_error_text(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  // Drops whatever else is queued, so that a later failure does not report it as its own.
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? std::string(reason) : std::string(fallback);
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// The key is the SHA-256 digest of the terminal id followed by the salt. Changing either one, or
// their order, gives another key, and identifiers already stored can then no longer be decrypted.
IdentifierKey derive_identifier_key(std::string_view terminal_id, std::string_view salt) {
  IdentifierKey key{};
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  unsigned int len = 0;
  const bool ok = md != nullptr && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(md, terminal_id.data(), terminal_id.size()) == 1 &&
                  EVP_DigestUpdate(md, salt.data(), salt.size()) == 1 && EVP_DigestFinal_ex(md, key.data(), &len) == 1;
  EVP_MD_CTX_free(md);
  // SHA-256 fails only when the library cannot allocate; nothing sensible can run after that.
  if (!ok || len != key.size()) std::abort();
  return key;
}

core::Status decode_stored_identifier(std::string_view stored, std::string& out) {
  if (auto decoded = base64_decode(stored, out); !decoded) {
    return core::AppError::wrap("Failed to decode base64", decoded.error());
  }
  // Checks for the nonce alone: 11 bytes are too short here, while 12 to 27 bytes pass and fail
  // later in `decrypt_decoded` with a different error.
  if (out.size() < kNonceLen) return core::AppError::msg("Invalid encrypted data: too short");
  return {};
}

IdentifierCipher::IdentifierCipher(const IdentifierKey& key) : key_(key) {
  aes_gcm_ = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (aes_gcm_ == nullptr) std::abort();  // the default provider always has AES-256-GCM
}

IdentifierCipher::~IdentifierCipher() {
  OPENSSL_cleanse(key_.data(), key_.size());
  EVP_CIPHER_free(aes_gcm_);
}

IdentifierCipher::IdentifierCipher(IdentifierCipher&& other) noexcept : key_(other.key_), aes_gcm_(other.aes_gcm_) {
  // Ownership of the cipher moves, so the source must not free it as well; `EVP_CIPHER_free`
  // accepts the null left behind.
  other.aes_gcm_ = nullptr;
  OPENSSL_cleanse(other.key_.data(), other.key_.size());
}

core::Result<std::string> IdentifierCipher::encrypt(std::string_view plain) const {
  const auto failed = [](std::string_view why) {
    return core::AppError::msg(fmt::format("Encryption failed: {}", why));
  };
  if (plain.size() > kMaxPlaintext) return failed("plaintext too long");

  // Example: a 4-byte text takes 12 + 4 + 16 = 32 bytes, which base64 turns into 44 characters. An
  // empty text gives 28 bytes, nonce and tag only.
  std::string raw(kNonceLen + plain.size() + kTagLen, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  // GCM must not use a nonce twice under one key, so each call draws a new one. It goes to the
  // front of the output, where decryption looks for it.
  if (RAND_bytes(out, static_cast<int>(kNonceLen)) != 1) return failed(cipher_error_text("random generator failed"));

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return failed(cipher_error_text("out of memory"));
  bool ok = EVP_EncryptInit_ex2(ctx, aes_gcm_, key_.data(), out, nullptr) == 1;
  std::size_t written = 0;
  for (std::size_t pos = 0; ok && pos < plain.size(); pos += kChunk) {
    const std::size_t n = std::min(kChunk, plain.size() - pos);
    int len = 0;
    ok = EVP_EncryptUpdate(ctx, out + kNonceLen + written, &len, bytes(plain) + pos, static_cast<int>(n)) == 1;
    written += static_cast<std::size_t>(len);
  }
  int final_len = 0;
  // The tag can be read only after this final step, so the two must stay in this order.
  ok = ok && EVP_EncryptFinal_ex(ctx, out + kNonceLen + written, &final_len) == 1;
  ok = ok &&
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen), out + kNonceLen + plain.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return failed(cipher_error_text("cipher refused the plaintext"));
  return base64_encode(raw);
}

core::Result<std::string> IdentifierCipher::decrypt(std::string_view stored) const {
  Decryptor decryptor(*this);
  auto plain = decryptor.decrypt(stored);
  if (!plain) return std::move(plain).error();
  return std::string(*plain);
}

IdentifierCipher::Decryptor::Decryptor(const IdentifierCipher& cipher) : cipher_(cipher) {
  // A constructor cannot return a failed allocation as a status; `decrypt_decoded` tests for null
  // and reports it.
  ctx_ = EVP_CIPHER_CTX_new();
}

IdentifierCipher::Decryptor::~Decryptor() {
  EVP_CIPHER_CTX_free(ctx_);
  // A shorter plain text leaves the tail of a longer one in the buffer: wipe all of it.
  plain_.resize(plain_.capacity());
  OPENSSL_cleanse(plain_.data(), plain_.size());
}

core::Result<std::string_view> IdentifierCipher::Decryptor::decrypt(std::string_view stored) {
  if (auto decoded = decode_stored_identifier(stored, decoded_); !decoded) return std::move(decoded).error();
  return decrypt_decoded(decoded_);
}

core::Result<std::string_view> IdentifierCipher::Decryptor::decrypt_decoded(std::string_view decoded) {
  const auto failed = [](std::string_view why) {
    return core::AppError::msg(fmt::format("Decryption failed: {}", why));
  };
  if (decoded.size() < kNonceLen) return core::AppError::msg("Invalid encrypted data: too short");
  // Without room for nonce and tag, the unsigned subtraction for `n` below would wrap around to a
  // huge length.
  if (decoded.size() < kNonceLen + kTagLen) return failed("authentication failed");
  if (ctx_ == nullptr) return failed("out of memory");

  const unsigned char* data = bytes(decoded);
  const std::size_t n = decoded.size() - kNonceLen - kTagLen;
  // The key schedule is set up once per decryptor; later rows only change the nonce.
  const bool init = keyed_ ? EVP_DecryptInit_ex2(ctx_, nullptr, nullptr, data, nullptr) == 1
                           : EVP_DecryptInit_ex2(ctx_, cipher_.aes_gcm_, cipher_.key_.data(), data, nullptr) == 1;
  if (!init) return failed(cipher_error_text("cipher initialisation failed"));
  // Set only after a successful initialisation: if the first one fails, the next call passes the
  // cipher and key again.
  keyed_ = true;

  plain_.resize(n);
  auto* out = reinterpret_cast<unsigned char*>(plain_.data());
  bool ok = true;
  std::size_t written = 0;
  for (std::size_t pos = 0; ok && pos < n; pos += kChunk) {
    const std::size_t len = std::min(kChunk, n - pos);
    int got = 0;
    ok = EVP_DecryptUpdate(ctx_, out + written, &got, data + kNonceLen + pos, static_cast<int>(len)) == 1;
    written += static_cast<std::size_t>(got);
  }
  // OpenSSL copies the expected tag; the pointer is not written through.
  auto* tag = const_cast<unsigned char*>(data + kNonceLen + n);
  // The expected tag has to be in place before the final step, which does the comparison.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen), tag) == 1;
  int final_len = 0;
  ok = ok && EVP_DecryptFinal_ex(ctx_, out + written, &final_len) == 1;
  if (!ok) {
    // GCM writes out plain text before the tag is verified. On a mismatch those bytes are wiped
    // and the caller gets only the error.
    OPENSSL_cleanse(plain_.data(), plain_.size());
    return failed(cipher_error_text("authentication failed"));
  }
  if (!core::is_valid_utf8(plain_)) {
    return core::AppError::wrap("Invalid UTF-8 in decrypted data", "invalid UTF-8 sequence");
  }
  return std::string_view(plain_);
}

}  // namespace storage
