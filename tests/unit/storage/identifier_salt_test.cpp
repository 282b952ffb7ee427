/*
 * Checks where the identifier salt comes from: a configured value is taken as it is, else the salt
 * file in the given directory is read, and a missing file is made with a new salt. A fresh TempDir
 * in the resolving tests makes the file's presence and content the deciding state. The two helpers
 * inspect that file directly, so the stored bytes and mode can be compared with what the call
 * returned.
 */
#include "storage/identifier_salt.h"

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "storage_test_support.h"

namespace storage {
namespace {

using test::TempDir;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  // If stat fails, the failure is recorded and the zeroed st yields mode 0.
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(IdentifierSalt, GeneratedSaltIsSixLowerCaseGroupsAndNeverRepeats) {
  // Six groups of five letters and five hyphens give 6 * 5 + 5 = 35 characters.
  const std::regex form("^[a-z]{5}(-[a-z]{5}){5}$");
  auto a = generate_identifier_salt();
  auto b = generate_identifier_salt();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), kSaltLength);
  EXPECT_TRUE(std::regex_match(*a, form)) << "unexpected form";
  EXPECT_NE(*a, *b);
}

TEST(IdentifierSalt, ConfiguredSaltWinsAndNoFileIsWritten) {
  TempDir dir;
  const std::string configured = "configured-salt-of-thirty-five-chars";
  bool generated = true;
  auto salt = resolve_identifier_salt(configured, dir.path(), &generated);
  ASSERT_TRUE(salt.ok());
  EXPECT_EQ(*salt, configured);
  EXPECT_FALSE(generated);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kSaltFileName));
}

TEST(IdentifierSalt, MissingFileIsGeneratedOnceRootOnlyAndReusedAfterwards) {
  TempDir dir;
  bool generated = false;
  auto first = resolve_identifier_salt(std::nullopt, dir.path(), &generated);
  ASSERT_TRUE(first.ok()) << first.error().report();
  EXPECT_TRUE(generated);
  const auto file = dir.path() / kSaltFileName;
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_file(file), *first + "\n");
  // The flag still holds true from the first call, so this call must write false itself.
  auto second = resolve_identifier_salt(std::nullopt, dir.path(), &generated);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_FALSE(generated) << "read, not made";
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(IdentifierSalt, PreSeededFileIsReadAndItsModeTightened) {
  TempDir dir;
  const auto file = dir.path() / kSaltFileName;
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the salt is resolved.
  std::ofstream(file) << "seeded-salt-value\n";
  ::chmod(file.c_str(), 0644);
  auto salt = resolve_identifier_salt(std::nullopt, dir.path());
  ASSERT_TRUE(salt.ok());
  EXPECT_EQ(*salt, "seeded-salt-value");
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(IdentifierSalt, EmptyFileIsAnErrorThatDoesNotInventANewSalt) {
  TempDir dir;
  const auto file = dir.path() / kSaltFileName;
  std::ofstream(file) << "\n";
  auto salt = resolve_identifier_salt(std::nullopt, dir.path());
  ASSERT_FALSE(salt.ok());
  EXPECT_EQ(salt.error().message(), "Identifier salt file " + file.string() + " is empty");
  // The lone line feed is still there, so the failed call did not overwrite the file.
  EXPECT_EQ(read_file(file), "\n");
}

}  // namespace
}  // namespace storage
