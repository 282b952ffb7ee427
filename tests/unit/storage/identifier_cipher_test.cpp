/*
 * Checks the encrypted form of cached identifiers, which is base64 text over nonce, ciphertext and
 * tag. Keys come from derive_identifier_key, and the fixture's cipher_ writes and reads with one
 * of them. A second writer built straight on OpenSSL confirms the layout, so an error made alike
 * in encrypt and decrypt would not go unnoticed. The damage tests decode a good text, change its
 * bytes and encode it again, which carries the fault past the base64 step and into decryption.
 */
#include "storage/identifier_cipher.h"

#include <openssl/evp.h>

#include <functional>

#include <gtest/gtest.h>

#include "storage/base64.h"

namespace storage {
namespace {

constexpr const char* kSalt = "amber-brook-cedar-delta-ember-fjord";

// Writes two digits per byte, high half first: the byte 0xdf becomes "df".
std::string hex(const IdentifierKey& key) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : key) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Encrypts with OpenSSL directly, laying out nonce || ciphertext || tag: an independent writer of
// the stored form.
std::string reference_encrypt(const IdentifierKey& key, const std::string& nonce, const std::string& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string ct(plain.size(), '\0');
  std::string tag(16, '\0');
  int len = 0;
  // No IV length is set, so OpenSSL's GCM default of 12 bytes applies and the nonce passed in must
  // be that long.
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), reinterpret_cast<const unsigned char*>(nonce.data()));
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(ct.data()), &len,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  // GCM adds no padding, so this writes no further bytes, but the tag can be fetched only after
  // it.
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(ct.data()) + len, &len);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
  EVP_CIPHER_CTX_free(ctx);
  return base64_encode(nonce + ct + tag);
}

std::string decoded(const std::string& stored) {
  std::string out;
  EXPECT_TRUE(base64_decode(stored, out).ok());
  return out;
}

class IdentifierCipherTest : public ::testing::Test {
 protected:
  // key_ is declared first because cipher_ is built from it.
  IdentifierKey key_ = derive_identifier_key("T1", kSalt);
  IdentifierCipher cipher_{key_};
};

TEST(IdentifierKeyTest, IsSha256OfTerminalIdFollowedBySalt) {
  // The fixed digest pins the derivation. Any change to it would make identifiers stored earlier
  // undecryptable.
  EXPECT_EQ(hex(derive_identifier_key("T1", kSalt)),
            "df961dc95aae6c5a664fe5ed6ec12cc4c439b224bc0ba4fba55318a7bd837da3");
  EXPECT_NE(derive_identifier_key("T2", kSalt), derive_identifier_key("T1", kSalt));
}

TEST_F(IdentifierCipherTest, RoundTripsWithAFreshNonceEveryTime) {
  const std::vector<std::string> identifiers = {"04A1B2C3", std::string(64, 'f'), "", "7", "Grüße ✓"};
  for (const auto& id : identifiers) {
    auto a = cipher_.encrypt(id);
    auto b = cipher_.encrypt(id);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(*a, *b) << "same nonce twice for " << id;
    // 28 is the 12 byte nonce plus the 16 byte tag, and base64 turns each started group of 3 bytes
    // into 4 characters. For "04A1B2C3" that is 8 + 28 = 36 bytes, 12 groups and 48 characters.
    EXPECT_EQ(a->size(), 4 * ((id.size() + 28 + 2) / 3));
    EXPECT_EQ(decoded(*a).size(), id.size() + 28);
    auto plain_a = cipher_.decrypt(*a);
    auto plain_b = cipher_.decrypt(*b);
    ASSERT_TRUE(plain_a.ok()) << plain_a.error().report();
    ASSERT_TRUE(plain_b.ok());
    EXPECT_EQ(*plain_a, id);
    EXPECT_EQ(*plain_b, id);
  }
  EXPECT_EQ(cipher_.encrypt("04A1B2C3")->size(), 48u);
  EXPECT_EQ(cipher_.encrypt(std::string(64, 'a'))->size(), 124u);
  EXPECT_EQ(cipher_.encrypt("")->size(), 40u);
}

TEST_F(IdentifierCipherTest, ReadsTheStoredLayoutWrittenByAnotherImplementation) {
  const std::string nonce = "0123456789ab";
  auto plain = cipher_.decrypt(reference_encrypt(key_, nonce, "04A1B2C3"));
  ASSERT_TRUE(plain.ok()) << plain.error().report();
  EXPECT_EQ(*plain, "04A1B2C3");
  // And what we write starts with the nonce: re-encrypting with that nonce gives the same text.
  auto ours = cipher_.encrypt("1234");
  ASSERT_TRUE(ours.ok());
  // GCM gives the same output for the same key, nonce and plaintext, so equal text proves that the
  // first 12 bytes are the nonce and the rest follows the same layout.
  EXPECT_EQ(reference_encrypt(key_, decoded(*ours).substr(0, 12), "1234"), *ours);
}

struct Tamper {
  std::string name;
  std::function<std::string(const std::string& raw)> change;  // on the decoded bytes; result re-encoded
  std::string message_prefix;
};

TEST_F(IdentifierCipherTest, EveryDamageGivesItsOwnError) {
  // Of these 36 bytes, 0 to 11 are the nonce, 12 to 19 the ciphertext and 20 to 35 the tag, so
  // flip(3), flip(14) and flip(35) hit one part each.
  const std::string raw = decoded(*cipher_.encrypt("04A1B2C3"));  // 12 + 8 + 16 bytes
  const auto flip = [](std::size_t at) {
    return [at](const std::string& r) {
      std::string c = r;
      c[at] = static_cast<char>(c[at] ^ 0x01);
      return c;
    };
  };
  // The limit for "too short" is the nonce alone. 27 bytes cannot hold nonce and tag together, yet
  // they are reported as a failed decryption, and so are 12; 11 bytes are too short.
  const std::vector<Tamper> cases = {
      {"bit in nonce", flip(3), "Decryption failed: "},
      {"bit in ciphertext", flip(14), "Decryption failed: "},
      {"bit in tag", flip(raw.size() - 1), "Decryption failed: "},
      {"cut to 27 bytes", [](const std::string& r) { return r.substr(0, 27); }, "Decryption failed: "},
      {"cut to 12 bytes", [](const std::string& r) { return r.substr(0, 12); }, "Decryption failed: "},
      {"cut to 11 bytes", [](const std::string& r) { return r.substr(0, 11); }, "Invalid encrypted data: too short"},
      {"empty", [](const std::string&) { return std::string(); }, "Invalid encrypted data: too short"},
  };
  IdentifierCipher::Decryptor decryptor(cipher_);
  for (const auto& c : cases) {
    auto result = cipher_.decrypt(base64_encode(c.change(raw)));
    ASSERT_FALSE(result.ok()) << c.name;
    // The lookup's path, decoding once and decrypting the bytes later, fails the same way.
    std::string bytes;
    std::string split_message;
    // Whichever of the two steps fails supplies the message. If neither did, split_message would
    // stay empty and the comparison below would fail.
    if (auto dec = decode_stored_identifier(base64_encode(c.change(raw)), bytes); !dec.ok()) {
      split_message = dec.error().message();
    } else if (auto plain = decryptor.decrypt_decoded(bytes); !plain.ok()) {
      split_message = plain.error().message();
    }
    EXPECT_EQ(split_message, result.error().message()) << c.name;
    EXPECT_EQ(result.error().message().rfind(c.message_prefix, 0), 0u) << c.name << ": " << result.error().message();
    if (c.message_prefix == "Decryption failed: ") {
      // Something has to follow the prefix, so the reason is not left blank.
      EXPECT_GT(result.error().message().size(), c.message_prefix.size());
    }
  }
}

TEST_F(IdentifierCipherTest, TextThatIsNotStrictBase64FailsToDecode) {
  const std::string good = *cipher_.encrypt("04A1B2C3");
  // The four faults are a length that is no multiple of 4, a trailing newline, foreign characters,
  // and a space that replaces one character while the length stays right.
  const std::vector<std::string> bad_texts = {good.substr(0, good.size() - 1), good + "\n", "not base64!",
                                              good.substr(0, 20) + " " + good.substr(21)};
  for (const auto& bad : bad_texts) {
    auto result = cipher_.decrypt(bad);
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error().message(), "Failed to decode base64");
    ASSERT_EQ(result.error().causes().size(), 1u);
  }
}

TEST_F(IdentifierCipherTest, WrongKeyFailsDecryption) {
  // The salt is the same, so the terminal id alone separates the two keys.
  IdentifierCipher other(derive_identifier_key("T2", kSalt));
  auto result = other.decrypt(*cipher_.encrypt("04A1B2C3"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message().rfind("Decryption failed: ", 0), 0u);
}

TEST_F(IdentifierCipherTest, PlaintextThatIsNotUtf8IsRefusedAfterDecryption) {
  // The bytes 0xff and 0xfe do not occur in UTF-8. They are encrypted under the right key, so the
  // tag matches and the text check is what refuses them.
  auto result = cipher_.decrypt(reference_encrypt(key_, "nonce-nonce!", "\xff\xfe"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Invalid UTF-8 in decrypted data");
  EXPECT_EQ(result.error().causes().size(), 1u);
}

// One Decryptor serves several rows, so a damaged row must not spoil the ones after it. Two
// different failures, a bad tag and bad base64, come between the good rows.
TEST_F(IdentifierCipherTest, DecryptorKeepsWorkingAfterAFailedRow) {
  IdentifierCipher::Decryptor decryptor(cipher_);
  const std::string a = *cipher_.encrypt("first");
  std::string broken = decoded(*cipher_.encrypt("second"));
  // "second" takes bytes 12 to 17, so byte 20 lies in the tag.
  broken[20] = static_cast<char>(broken[20] ^ 0x80);
  const std::string c = *cipher_.encrypt("third");
  auto r1 = decryptor.decrypt(a);
  ASSERT_TRUE(r1.ok());
  EXPECT_EQ(*r1, "first");
  auto damaged = decryptor.decrypt(base64_encode(broken));
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().report(), "Decryption failed: authentication failed");
  auto not_base64 = decryptor.decrypt("###");
  ASSERT_FALSE(not_base64.ok());
  EXPECT_EQ(not_base64.error().message(), "Failed to decode base64");
  auto r3 = decryptor.decrypt(c);
  ASSERT_TRUE(r3.ok());
  EXPECT_EQ(*r3, "third");
}

}  // namespace
}  // namespace storage
