#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir/temp_dir.h"

namespace stubs {

// A directory of stub executables that is the whole PATH while the object lives, so a test never
// reaches the real command of the same name (a command without a stub is missing). Each stub is a
// /bin/sh script; it records its arguments, one per line, in "<name>.argv" beside it.
class CommandStubs {
 public:
  CommandStubs() {
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    setenv("PATH", dir_.path().c_str(), 1);
  }
  ~CommandStubs() {
    if (old_path_) {
      setenv("PATH", old_path_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  CommandStubs(const CommandStubs&) = delete;
  CommandStubs& operator=(const CommandStubs&) = delete;

  // `body` runs after the arguments were recorded; use absolute paths for other programs.
  // Replacing a stub is atomic, so a command started meanwhile runs the old or the new one whole.
  void add(const std::string& name, const std::string& body) {
    const auto file = dir_ / name;
    const auto draft = dir_ / (name + ".new");
    std::ofstream out(draft);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir_ / (name + ".argv")).string()
        << "'\n"
        << body << "\n";
    out.close();
    ::chmod(draft.c_str(), 0755);
    std::filesystem::rename(draft, file);
  }

  // Prints `output` exactly (printf escapes allowed, e.g. \\n or \\377) and exits with `status`.
  void add_printing(const std::string& name, const std::string& output, int status = 0) {
    add(name, "printf '" + output + "'\nexit " + std::to_string(status));
  }

  void remove(const std::string& name) { std::filesystem::remove(dir_ / name); }

  // The arguments of the stub's last run, one per line; empty when it never ran.
  std::string argv_of(const std::string& name) const {
    std::ifstream in(dir_ / (name + ".argv"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A data file beside the stubs (a stub's canned output, a switch it looks for), and reading one
  // back (what a stub wrote); nothing when it does not exist.
  void write_file(const std::string& name, const std::string& content) const {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::optional<std::string> read_file(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  test_support::TempDir dir_{"command-stubs"};
  std::optional<std::string> old_path_;
};

}  // namespace stubs
