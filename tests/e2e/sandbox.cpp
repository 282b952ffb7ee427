#include "e2e/sandbox.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

Sandbox::Sandbox(const std::string& name) : dir_("e2e-" + name) {
  for (const auto& dir : {home(), config_home(), data_home(), work(), bin(), root() / "runtime"}) {
    fs::create_directories(dir);
  }
  ::chmod((root() / "runtime").c_str(), 0700);
  stub("hostname", "echo '192.168.1.50 '");
  stub("iwgetid", "echo 'TestNet'");
  stub("curl", "echo '203.0.113.7'");
  for (const char* command : {"nmcli", "apt-get", "systemctl", "ssh", "ssh-keygen"}) stub(command, "exit 1");
}

void Sandbox::write_config(const std::string& text) const {
  std::ofstream(work() / "config.toml") << text;
}

void Sandbox::stub(const std::string& command, const std::string& script) const {
  const fs::path path = bin() / command;
  const std::string log = (root() / "calls.log").string();
  std::ofstream(path) << "#!/bin/sh\n"
                      << "printf '%s' '" << command << "' >> '" << log << "'\n"
                      << "for a in \"$@\"; do printf ' %s' \"$a\" >> '" << log << "'; done\n"
                      << "echo >> '" << log << "'\n"
                      << script << "\n";
  ::chmod(path.c_str(), 0755);
}

std::vector<std::string> Sandbox::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(root() / "calls.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Sandbox::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env{
      "HOME=" + home().string(), "XDG_CONFIG_HOME=" + config_home().string(), "XDG_DATA_HOME=" + data_home().string(),
      "XDG_RUNTIME_DIR=" + (root() / "runtime").string(), "PATH=" + bin().string(), "NO_COLOR=1",
      // Each sandbox is a new home, where the GL driver would compile every
      // shader afresh and write it to a cache below it. Its writer is a
      // thread at the lowest priority, and a process ends only once every
      // thread has: on a busy machine such a writer, still at work, holds
      // up the end of the program by seconds. A device keeps its cache and
      // has nothing left to write once it runs.
      "MESA_SHADER_CACHE_DISABLE=true"};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<std::string> Sandbox::board_environment(const std::string& display, const fs::path& board,
                                                    std::vector<std::string> extra) const {
  extra.insert(extra.end(),
               {"DISPLAY=" + display, "SIM_HARDWARE_ROOT=" + board.string(),
                "SIM_NFC_CONTROL=" + (root() / "cards").string(), "SIM_UI_CONTROL=" + (root() / "touches").string()});
  return environment(extra);
}

std::optional<std::string> host_conflict() {
  for (const char* path : {"/etc/velko-time-terminal/config.toml", "/var/lib/velko-time-terminal"}) {
    std::error_code ignored;
    if (fs::exists(path, ignored)) return std::string(path) + " exists on this host and would be used instead";
  }
  return std::nullopt;
}

}  // namespace e2e
