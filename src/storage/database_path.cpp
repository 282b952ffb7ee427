/*
 * Decides where the database file lives. `current_path_environment` gathers the facts from the
 * system, and `database_path` applies the rule to them without asking the system again. The system
 * directory wins, then an absolute XDG_DATA_HOME, then .local/share under the home directory, and
 * last a bare file name in the working directory.
 */
#include "storage/database_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace storage {
namespace {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> passwd_home_dir() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // `sysconf` returns -1 when it has no size to suggest. The strings in `pw` point into this
  // buffer, so the result is copied out before it goes.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::nullopt;
  if (found->pw_dir == nullptr) return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

PathEnvironment current_path_environment() {
  PathEnvironment env;
  struct stat st {};
  // `lstat` does not follow links, so even a dangling link counts as existing.
  env.system_dir_exists = ::lstat(kSystemDataDir, &st) == 0;
  env.xdg_data_home = env_var("XDG_DATA_HOME");
  env.home = env_var("HOME");
  // The user database is asked only when HOME does not answer.
  if (!env.home || env.home->empty()) env.passwd_home = passwd_home_dir();
  return env;
}

std::filesystem::path database_path(const PathEnvironment& env) {
  if (env.system_dir_exists) return std::filesystem::path(kSystemDataDir) / "data.db";

  std::optional<std::filesystem::path> data_dir;
  // A relative value such as "data" is ignored as if unset, and the home directory decides.
  if (env.xdg_data_home && !env.xdg_data_home->empty() && env.xdg_data_home->front() == '/') {
    data_dir = *env.xdg_data_home;
  } else {
    std::optional<std::string> home;
    if (env.home && !env.home->empty()) {
      home = env.home;
    } else if (env.passwd_home && !env.passwd_home->empty()) {
      home = env.passwd_home;
    }
    if (home) data_dir = std::filesystem::path(*home) / ".local" / "share";
  }
  if (data_dir) return *data_dir / "velko-time-terminal" / "data.db";
  return "time-terminal.db";
}

}  // namespace storage
