#include "support/command_stub/command_stub.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace command_testing {

namespace {

// A shell word that stands for `text` exactly.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace

CommandStub::CommandStub(std::string name) : name_(std::move(name)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "command-stub-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no temporary directory for the stub";
  }
  dir_ = pattern;
  const char* path = std::getenv("PATH");
  saved_path_ = path == nullptr ? std::string() : std::string(path);
  setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  write_script();
}

CommandStub::~CommandStub() {
  setenv("PATH", saved_path_.c_str(), 1);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void CommandStub::reply(Reply reply) {
  replies_.push_back(std::move(reply));
  write_script();
}

void CommandStub::reset() {
  replies_.clear();
  std::error_code ignored;
  std::filesystem::remove(dir_ / "calls", ignored);
  write_script();
}

// The log holds, per call, the argument count and then each argument, every item ended by a NUL.
void CommandStub::write_script() const {
  std::ostringstream script;
  const std::string log = quoted((dir_ / "calls").string());
  script << "#!/bin/sh\n"
         << "printf '%s\\0' \"$#\" >> " << log << "\n"
         << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> " << log << "; done\n";
  for (std::size_t i = 0; i < replies_.size(); ++i) {
    const Reply& r = replies_[i];
    const std::string base = (dir_ / ("reply" + std::to_string(i))).string();
    write_file(base + ".out", r.out);
    write_file(base + ".err", r.err);
    script << "if [ \"$#\" -ge " << r.args_prefix.size() << " ]";
    for (std::size_t k = 0; k < r.args_prefix.size(); ++k) {
      script << " && [ \"${" << (k + 1) << "}\" = " << quoted(r.args_prefix[k]) << " ]";
    }
    script << "; then cat " << quoted(base + ".out") << "; cat " << quoted(base + ".err") << " >&2; exit " << r.status
           << "; fi\n";
  }
  script << "exit 0\n";
  const std::filesystem::path file = dir_ / name_;
  const std::filesystem::path temporary = dir_ / (name_ + ".new");
  write_file(temporary, script.str());
  chmod(temporary.c_str(), 0755);
  std::filesystem::rename(temporary, file);
}

std::vector<std::vector<std::string>> CommandStub::calls() const {
  std::ifstream in(dir_ / "calls", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\0') {
      items.push_back(log.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<std::vector<std::string>> calls;
  for (std::size_t i = 0; i < items.size();) {
    const std::size_t count = std::stoul(items[i++]);
    calls.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i),
                       items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + count)));
    i += count;
  }
  return calls;
}

}  // namespace command_testing
