#include "command_stubs/command_stubs.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testing_support {

CommandStubs::CommandStubs() {
  std::string templ = (std::filesystem::temp_directory_path() / "command-stubs-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  if (const char* path = std::getenv("PATH")) saved_path_ = path;
}

CommandStubs::~CommandStubs() {
  if (saved_path_) {
    ::setenv("PATH", saved_path_->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void CommandStubs::add(const std::string& name, const std::string& body) {
  const auto path = dir_ / name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\nSTUB_DIR='" << dir_.string() << "'\n" << body << "\n";
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

void CommandStubs::write(const std::string& name, const std::string& content) const {
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out << content;
}

std::optional<std::string> CommandStubs::read(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void CommandStubs::put_first_on_path() {
  const std::string rest = saved_path_.value_or("/usr/bin:/bin");
  ::setenv("PATH", (dir_.string() + ":" + rest).c_str(), 1);
}

void CommandStubs::make_only_path() {
  ::setenv("PATH", dir_.string().c_str(), 1);
}

}  // namespace testing_support
