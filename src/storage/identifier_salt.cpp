/*
 * Supplies the salt for the identifier key, taken from the configuration or from a file that is
 * created on first need. A configured value is only checked and returned, without touching the
 * disk. Otherwise an existing file is read; a missing one leads to generating a salt, publishing
 * it under its final name and, if another process was quicker, reading that process's file
 * instead. The salt has to stay the same between runs, since it is hashed into the key that
 * decrypts the stored identifiers.
 */
#include "storage/identifier_salt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "core/fd.h"
#include "core/utf8.h"

namespace storage {
namespace {

std::string shown(const std::filesystem::path& p) {
  return core::to_utf8_lossy(p.native());
}

core::Result<std::string> read_salt_file(const std::filesystem::path& file) {
  const auto fail = [&](int err) {
    return core::AppError::from_errno(fmt::format("Failed to read identifier salt from {}", shown(file)), err);
  };
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so the mode
  // change below cannot reach some other file.
  const core::UniqueFd f(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!f) return fail(errno);
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return fail(errno);
  // Keep the secret root-only even when someone loosened the mode.
  if ((st.st_mode & 077) != 0 && ::fchmod(f.get(), 0600) != 0) return fail(errno);
  std::string content;
  char buf[256];
  while (true) {
    const ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
    // Bounds memory for an oversized file: at most 4096 + 256 = 4352 bytes are gathered before the
    // loop ends.
    if (content.size() > 4096) break;
  }
  OPENSSL_cleanse(buf, sizeof buf);
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
  // A file holding nothing but line breaks counts as empty too. It is an error rather than a cue
  // to generate, because a new salt would change the key.
  if (content.empty()) return core::AppError::msg(fmt::format("Identifier salt file {} is empty", shown(file)));
  return content;
}

// Writes the salt under a temporary name and links it into place, so that a reader never sees a
// half-written file and two starting processes end up with the same salt (the second link fails).
core::Result<bool> create_salt_file(const std::filesystem::path& file, const std::string& salt) {
  const auto fail = [&](int err) {
    return core::AppError::from_errno(fmt::format("Failed to write identifier salt to {}", shown(file)), err);
  };
  std::filesystem::path tmp = file;
  tmp += fmt::format(".tmp{}", ::getpid());
  ::unlink(tmp.c_str());
  // O_EXCL insists on a new file, which is why a leftover from an earlier process with the same id
  // is unlinked first.
  const core::UniqueFd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!f) return fail(errno);
  // Takes the errno value as an argument, since the unlink may overwrite errno before the error is
  // built.
  const auto give_up = [&](int err) {
    ::unlink(tmp.c_str());
    return fail(err);
  };
  // The umask can strip bits from the mode given to open; this sets exactly 0600.
  if (::fchmod(f.get(), 0600) != 0) return give_up(errno);
  if (auto w = core::write_all(f.get(), salt + "\n"); !w) {
    ::unlink(tmp.c_str());
    return core::AppError::wrap(fmt::format("Failed to write identifier salt to {}", shown(file)), w.error());
  }
  // The content must reach the disk before the final name exists, or a crash could leave that name
  // on an incomplete file.
  if (::fsync(f.get()) != 0) return give_up(errno);
  const bool linked = ::link(tmp.c_str(), file.c_str()) == 0;
  const int link_err = errno;
  ::unlink(tmp.c_str());
  if (!linked && link_err != EEXIST) return fail(link_err);
  const core::UniqueFd dir(
      ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Flushes the new directory entry; a failure is ignored because the file is already in place.
  if (dir) ::fsync(dir.get());
  return linked;
}

}  // namespace

core::Result<std::string> generate_identifier_salt() {
  constexpr std::size_t kGroups = 6;
  constexpr std::size_t kGroupLen = 5;
  // 6 * 5 letters plus 5 hyphens make 35.
  static_assert(kGroups * kGroupLen + kGroups - 1 == kSaltLength);
  std::string salt;
  salt.reserve(kSaltLength);
  unsigned char pool[64];
  std::size_t used = sizeof pool;
  std::size_t letters = 0;
  while (letters < kGroups * kGroupLen) {
    if (used == sizeof pool) {
      if (RAND_bytes(pool, sizeof pool) != 1)
        return core::AppError::msg("Failed to generate identifier salt: random generator failed");
      used = 0;
    }
    const unsigned char b = pool[used++];
    // 234 = 9 * 26: rejecting the rest keeps every letter equally likely.
    if (b >= 234) continue;
    // Written before letters 6, 11, 16, 21 and 26, so no hyphen ends the salt.
    if (letters > 0 && letters % kGroupLen == 0) salt.push_back('-');
    salt.push_back(static_cast<char>('a' + b % 26));
    ++letters;
  }
  OPENSSL_cleanse(pool, sizeof pool);
  return salt;
}

// Counts bytes: 34 are refused, 35 pass.
core::Status check_configured_salt(const std::string& salt) {
  if (salt.size() >= kSaltLength) return {};
  return core::AppError::msg(
      fmt::format("Invalid configuration: `identifier_salt` in [terminal] must be at least {} characters long{}",
                  kSaltLength, salt.empty() ? " (it is empty)" : ""));
}

core::Result<std::string> resolve_identifier_salt(const std::optional<std::string>& configured,
                                                  const std::filesystem::path& dir, bool* generated) {
  if (generated != nullptr) *generated = false;
  if (configured) {
    if (auto valid = check_configured_salt(*configured); !valid) return std::move(valid).error();
    return *configured;
  }
  const std::filesystem::path file = (dir.empty() ? std::filesystem::path(".") : dir) / kSaltFileName;
  if (::access(file.c_str(), F_OK) == 0) return read_salt_file(file);
  if (errno != ENOENT) return read_salt_file(file);  // reports the real reason
  auto salt = generate_identifier_salt();
  if (!salt) return salt;
  auto created = create_salt_file(file, *salt);
  if (!created) return std::move(created).error();
  // Another process may have won the race; its salt is the one on disk.
  if (!*created) return read_salt_file(file);
  if (generated != nullptr) *generated = true;
  return salt;
}

}  // namespace storage
