/*
 * Finds, loads and saves the settings file. Loading takes the first candidate path that exists,
 * reads it whole, checks its encoding, parses it and records the path in the settings; saving
 * depends on that recorded path. A save rereads the file for entries the program does not know,
 * merges them into the new text, checks in memory that this text reads back the same, and only
 * then swaps it in through a temporary file. Failures come back as result values, with the path
 * added to the message by the outer functions.
 */
#include "config/config_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "config/toml_mapping.h"
#include "core/fd.h"
#include "core/logging.h"
#include "core/utf8.h"

namespace config {
namespace {

namespace fs = std::filesystem;

auto logger() {
  return core::log::module("config::settings");
}

std::string path_text(const fs::path& path) {
  return core::to_utf8_lossy(path.native());
}

// The home directory: $HOME when set and not empty, else the user database's entry.
std::optional<std::string> home_directory(const GetEnv& getenv) {
  if (const char* home = getenv("HOME"); home != nullptr && home[0] != '\0') return std::string(home);
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  // A return of 0 with `found` still null means the user has no entry. The strings of `pw` point
  // into `buf`, so the directory is copied before the buffer goes away.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_dir != nullptr &&
      found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

// Reads a whole file; an OS error as its text.
core::Result<std::string> read_file(const fs::path& path) {
  const core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return core::AppError::msg(core::os_error_text(errno));
  std::string data;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data arrived; nothing is lost by trying again.
      if (errno == EINTR) continue;
      return core::AppError::msg(core::os_error_text(errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

// Replaces the file at `target` by `text` through a temporary file in the same directory, so a
// failed write leaves the old file as it was. The new content keeps the old file's owner and mode,
// less every permission of others: it holds the API key, the salt and the admin PIN hash.
core::Status replace_file(const fs::path& target, std::string_view text) {
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  // A bare "config.toml" has no parent path, and the directory is opened by name further down.
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // It has to sit beside the target because a rename cannot cross file systems.
  std::string tmpl = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp overwrites the X's in place, so from here on `tmpl` holds the real name that unlink
  // and rename need.
  core::UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));  // created 0600
  if (!fd) return core::AppError::msg(core::os_error_text(errno));
  // Takes the error number by value: closing and unlinking may change errno before the message is
  // built.
  auto fail = [&](int err) {
    fd.reset();
    ::unlink(tmpl.c_str());
    return core::AppError::msg(core::os_error_text(err));
  };
  if (existed) {
    // 07777 drops the file type bits that stat puts into the mode, and the last mask clears the
    // others' bits: 0644 becomes 0640.
    if (::fchmod(fd.get(), old.st_mode & 07777 & ~mode_t{S_IRWXO}) != 0) return fail(errno);
    // An unprivileged process may not give a file away, so EPERM does not stop the save; any other
    // error does.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) return fail(errno);
  }
  if (auto st = core::write_all(fd.get(), text); !st.ok()) {
    fd.reset();
    ::unlink(tmpl.c_str());
    return st;
  }
  // The data must reach the disk before the rename, or a power cut could leave the new name
  // pointing at an incomplete file.
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Closing can still report a delayed write error, so it is checked while the old file is in
  // place.
  if (fd.close() != 0) return fail(errno);
  if (::rename(tmpl.c_str(), target.c_str()) != 0) return fail(errno);
  // Flushes the directory so that the rename itself survives a power cut. The result is ignored
  // because the new file is already in place.
  if (const core::UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd) ::fsync(dfd.get());
  return {};
}

}  // namespace

std::vector<fs::path> config_candidates(const GetEnv& getenv, const fs::path& system_file) {
  std::vector<fs::path> out{system_file, fs::path("config.toml")};
  std::optional<fs::path> config_dir;
  // A relative value is ignored and the home directory is used, so this candidate does not depend
  // on the working directory.
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config_dir = fs::path(xdg);
  } else if (auto home = home_directory(getenv)) {
    config_dir = fs::path(*home) / ".config";
  }
  // The empty path keeps the list at three entries; the searches below skip it.
  out.push_back(config_dir ? *config_dir / "velko-time-terminal" / "config.toml" : fs::path());
  return out;
}

std::vector<fs::path> config_candidates() {
  return config_candidates([](const char* name) { return std::getenv(name); }, kSystemConfigFile);
}

bool config_exists(const std::vector<fs::path>& candidates) {
  for (const auto& c : candidates) {
    struct stat st {};
    // Tests existence only, not whether the file can be read or parsed. An entry that stat cannot
    // reach counts as absent.
    if (!c.empty() && ::stat(c.c_str(), &st) == 0) return true;
  }
  return false;
}

bool config_exists() {
  return config_exists(config_candidates());
}

core::Result<Settings> load_config_or_error(const std::vector<fs::path>& candidates) {
  for (const auto& c : candidates) {
    struct stat st {};
    if (!c.empty() && ::stat(c.c_str(), &st) == 0) return load_config(c);
  }
  return core::AppError::msg("No configuration file found. Please create config.toml");
}

core::Result<Settings> load_config_or_error() {
  return load_config_or_error(config_candidates());
}

core::Result<Settings> load_config(const fs::path& path) {
  auto text = read_file(path);
  if (!text.ok())
    return core::AppError::wrap(fmt::format("Failed to read config from {}", path_text(path)), text.error());
  if (!core::is_valid_utf8(*text)) {
    return core::AppError::wrap(fmt::format("Failed to read config from {}", path_text(path)),
                                "stream did not contain valid UTF-8");
  }
  auto settings = parse_settings(*text);
  if (!settings.ok()) {
    return core::AppError::wrap(fmt::format("Failed to parse config from {}", path_text(path)), settings.error());
  }
  // save_config writes back to this path and refuses settings that have none.
  settings->config_path = path;
  logger()->info("Loaded config from {}", path_text(path));
  return settings;
}

bool readable_by_others(const fs::path& path) {
  struct stat st {};
  // Looks at the file's own mode bits alone: 0644 gives true, 0640 false.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0;
}

std::string config_path_text(const Settings& settings) {
  return settings.config_path ? path_text(*settings.config_path) : "default";
}

core::Status save_config(const Settings& settings) {
  if (!settings.config_path) return core::AppError::msg("No config file path set - cannot save");
  const fs::path& path = *settings.config_path;
  // Write through a symbolic link rather than replacing the link itself.
  std::error_code ec;
  fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : path;
  // canonical returns an empty path on an error, which could not serve as a target.
  if (ec) target = path;

  UnknownEntries unknown;
  // On a first save there is no file yet, and `unknown` stays empty.
  if (auto existing = read_file(target); existing.ok() && core::is_valid_utf8(*existing)) {
    unknown = collect_unknown(*existing);
  }
  const std::string text = settings_to_toml(settings, unknown);
  // The next start reads this file: a text that does not read back to the same settings and the
  // same kept entries is never written.
  const auto reread = parse_settings(text);
  // The known settings are compared through their TOML text, written without the kept entries;
  // those are compared separately. Nothing on disk has been touched at this point.
  if (!reread.ok() || settings_to_toml(*reread) != settings_to_toml(settings) || collect_unknown(text) != unknown) {
    return core::AppError::msg(
        fmt::format("Failed to write config to {}: the new text would not read back unchanged", path_text(path)));
  }
  if (auto st = replace_file(target, text); !st.ok()) {
    return core::AppError::wrap(fmt::format("Failed to write config to {}", path_text(path)), st.error());
  }
  logger()->info("Saved config to {}", path_text(path));
  return {};
}

}  // namespace config
