#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/result.h"

namespace config {

inline constexpr const char* kSystemConfigFile = "/etc/velko-time-terminal/config.toml";

// Environment lookup, injectable for tests; returns nullptr when a variable is unset.
using GetEnv = std::function<const char*(const char*)>;

// The three candidate files in search order: the system file, "config.toml" in the working
// directory, and velko-time-terminal/config.toml under the user's configuration directory (the
// empty path when no home directory can be found).
std::vector<std::filesystem::path> config_candidates();
std::vector<std::filesystem::path> config_candidates(const GetEnv& getenv, const std::filesystem::path& system_file);

// True when a candidate names an existing file-system entry (following links).
bool config_exists();
bool config_exists(const std::vector<std::filesystem::path>& candidates);

// Loads the first existing candidate; a later one is not tried when that fails.
core::Result<Settings> load_config_or_error();
core::Result<Settings> load_config_or_error(const std::vector<std::filesystem::path>& candidates);

core::Result<Settings> load_config(const std::filesystem::path& path);

// The loaded file's path as text (invalid UTF-8 replaced), or "default".
std::string config_path_text(const Settings& settings);

// True when other users may read the file at `path` (following links); false when it cannot be
// checked.
bool readable_by_others(const std::filesystem::path& path);

// Writes the whole record to its config_path, atomically. The file keeps its owner and its mode less
// the permissions of others (a new file gets 0600), and keys and tables the program does not know
// survive.
core::Status save_config(const Settings& settings);

}  // namespace config
