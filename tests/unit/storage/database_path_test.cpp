/*
 * Checks the rule that picks the database location. One test feeds hand-made environments to
 * database_path, and the other sets real variables and reads them back through
 * current_path_environment, with EnvGuard restoring them afterwards.
 */
#include "storage/database_path.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace storage {
namespace {

struct Case {
  std::string name;
  PathEnvironment env;
  std::string expected;
};

// The cases walk down the order of choice: system directory, absolute XDG_DATA_HOME, HOME, the
// user database's home, and last a bare file name. An empty value counts as missing at each of
// these steps.
TEST(DatabasePath, FollowsTheLocationRule) {
  const std::vector<Case> cases = {
      {"system directory wins", {true, "/xdg", "/home/a", std::nullopt}, "/var/lib/velko-time-terminal/data.db"},
      {"absolute XDG_DATA_HOME", {false, "/xdg", "/home/a", std::nullopt}, "/xdg/velko-time-terminal/data.db"},
      {"relative XDG_DATA_HOME ignored",
       {false, "rel/data", "/home/a", std::nullopt},
       "/home/a/.local/share/velko-time-terminal/data.db"},
      {"empty XDG_DATA_HOME ignored",
       {false, "", "/home/a", std::nullopt},
       "/home/a/.local/share/velko-time-terminal/data.db"},
      {"unset XDG_DATA_HOME",
       {false, std::nullopt, "/home/a", "/home/p"},
       "/home/a/.local/share/velko-time-terminal/data.db"},
      {"empty HOME uses the user database",
       {false, std::nullopt, "", "/home/p"},
       "/home/p/.local/share/velko-time-terminal/data.db"},
      {"unset HOME uses the user database",
       {false, "x", std::nullopt, "/home/p"},
       "/home/p/.local/share/velko-time-terminal/data.db"},
      {"no home at all", {false, std::nullopt, std::nullopt, std::nullopt}, "time-terminal.db"},
      {"empty home everywhere", {false, "relative", "", ""}, "time-terminal.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(database_path(c.env).string(), c.expected) << c.name;
}

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  // The value is copied because a later setenv may invalidate getenv's pointer. old_ stays empty
  // for an unset variable, so the destructor can tell unset from set but empty.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Just the pointer is kept, so the name must outlive the guard; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DatabasePath, ReadsTheProcessEnvironment) {
  // The guards come before the first setenv, or they would save the test's values instead of the
  // original ones.
  EnvGuard xdg("XDG_DATA_HOME");
  EnvGuard home("HOME");
  setenv("XDG_DATA_HOME", "/data/xdg", 1);
  setenv("HOME", "/home/tester", 1);
  auto env = current_path_environment();
  EXPECT_EQ(env.xdg_data_home, "/data/xdg");
  EXPECT_EQ(env.home, "/home/tester");
  // With a usable HOME the user database is not consulted, so this field stays empty.
  EXPECT_FALSE(env.passwd_home.has_value());

  setenv("HOME", "", 1);
  unsetenv("XDG_DATA_HOME");
  env = current_path_environment();
  EXPECT_FALSE(env.xdg_data_home.has_value());
  EXPECT_EQ(env.home, "");
  EXPECT_TRUE(env.passwd_home.has_value());  // the user database of this process's real user
}

}  // namespace
}  // namespace storage
