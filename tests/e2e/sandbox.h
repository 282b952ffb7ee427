#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir/temp_dir.h"

namespace e2e {

// One run's world: home, configuration and data homes, working directory and a folder of stub
// commands that is the whole PATH, all below one temporary directory removed at the end. The
// program sees nothing of the host's own user directories or commands.
class Sandbox {
 public:
  explicit Sandbox(const std::string& name);
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path config_home() const { return root() / "config"; }
  std::filesystem::path data_home() const { return root() / "data"; }
  std::filesystem::path work() const { return root() / "work"; }
  std::filesystem::path bin() const { return root() / "bin"; }
  // Where the program keeps its database in this sandbox.
  std::filesystem::path database() const { return data_home() / "velko-time-terminal" / "data.db"; }

  // Writes config.toml into the working directory.
  void write_config(const std::string& text) const;

  // Installs a stub command: it records its arguments (one line per call, in calls()), then runs
  // `script` with /bin/sh. The defaults: `hostname` prints an address, `iwgetid` a network name,
  // `curl` a public address; every other command the program may run (nmcli, apt-get, systemctl,
  // ssh, ssh-keygen) fails with status 1.
  void stub(const std::string& command, const std::string& script) const;
  // "command arg1 arg2" per call, in call order.
  std::vector<std::string> calls() const;

  // The environment of the program: the sandbox's locations, the stub folder as the whole PATH,
  // no colour, no shader cache of the GL driver, plus `extra` ("NAME=value").
  std::vector<std::string> environment(const std::vector<std::string>& extra) const;
  // The same for the program on a simulated board: shown on X display `display`, the board's files
  // below `board`, the card reader and the touch screen following the files "cards" and "touches"
  // of the sandbox.
  std::vector<std::string> board_environment(const std::string& display, const std::filesystem::path& board,
                                             std::vector<std::string> extra) const;

 private:
  test_support::TempDir dir_;
};

// Why the host would make the program ignore the sandbox (a system configuration file or the system
// data directory exists), or nothing.
std::optional<std::string> host_conflict();

}  // namespace e2e
