#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// A temporary directory of stub commands (shell scripts) that a test puts at the front of PATH,
// so the program runs them instead of the real `apt-get`, `systemctl` and so on. The scripts may
// write what they saw into files of the directory (`dir()`), which the test reads back. PATH is
// restored and the directory removed when the object goes.
class CommandStubs {
 public:
  CommandStubs();
  ~CommandStubs();
  CommandStubs(const CommandStubs&) = delete;
  CommandStubs& operator=(const CommandStubs&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // Writes an executable script `name`: "#!/bin/sh", then "STUB_DIR=<dir>", then `body`.
  void add(const std::string& name, const std::string& body);
  // Writes a data file into the directory.
  void write(const std::string& name, const std::string& content) const;
  // A file of the directory, or nothing when it does not exist.
  std::optional<std::string> read(const std::string& name) const;

  // PATH becomes the directory followed by the PATH the test started with.
  void put_first_on_path();
  // PATH becomes the directory alone (no shell, no system commands).
  void make_only_path();

 private:
  std::filesystem::path dir_;
  std::optional<std::string> saved_path_;
};

}  // namespace testing_support
