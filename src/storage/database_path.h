#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace storage {

inline constexpr const char* kSystemDataDir = "/var/lib/velko-time-terminal";

// What the location rule looks at, so that it can be decided without touching the real system.
struct PathEnvironment {
  bool system_dir_exists = false;            // any entry named kSystemDataDir
  std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
  std::optional<std::string> home;           // HOME
  std::optional<std::string> passwd_home;    // home directory of the real user id, when known
};

// Reads the process environment, the user database and the file system.
PathEnvironment current_path_environment();

// The database file for that environment.
std::filesystem::path database_path(const PathEnvironment& env);

// The database file for this process.
inline std::filesystem::path database_path() {
  return database_path(current_path_environment());
}

}  // namespace storage
