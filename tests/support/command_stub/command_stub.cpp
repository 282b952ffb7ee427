#include "support/command_stub/command_stub.h"

#include <gtest/gtest.h>
#include <algorithm>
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

// Items of a log file, each ended by a NUL.
std::vector<std::string> nul_items(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\0') {
      items.push_back(log.substr(start, i - start));
      start = i + 1;
    }
  }
  return items;
}

}  // namespace

CommandStub::CommandStub(std::string name, bool record_input) : name_(std::move(name)), record_input_(record_input) {
  write_script();
}

CommandStub::~CommandStub() = default;

void CommandStub::reply(Reply reply) {
  replies_.push_back(std::move(reply));
  write_script();
}

void CommandStub::reset() {
  replies_.clear();
  std::error_code ignored;
  std::filesystem::remove(stubs_.dir() / "calls", ignored);
  std::filesystem::remove(stubs_.dir() / "hung.pids", ignored);
  std::filesystem::remove(stubs_.dir() / "inputs", ignored);
  write_script();
}

void CommandStub::remove() {
  stubs_.remove(name_);
}

// The log holds, per call, the argument count and then each argument, every item ended by a NUL.
// PATH holds only the stubs, so other programs are named by their paths.
void CommandStub::write_script() {
  const std::filesystem::path& dir = stubs_.dir();
  std::ostringstream script;
  const std::string log = quoted((dir / "calls").string());
  script << "printf '%s\\0' \"$#\" >> " << log << "\n"
         << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> " << log << "; done\n";
  if (record_input_) {
    const std::string inputs = quoted((dir / "inputs").string());
    script << "/bin/cat >> " << inputs << "; printf '\\0' >> " << inputs << "\n";
  }
  for (std::size_t i = 0; i < replies_.size(); ++i) {
    const Reply& r = replies_[i];
    const std::string base = (dir / ("reply" + std::to_string(i))).string();
    write_file(base + ".out", r.out);
    write_file(base + ".err", r.err);
    script << "if [ \"$#\" -ge " << r.args_prefix.size() << " ]";
    for (std::size_t k = 0; k < r.args_prefix.size(); ++k) {
      script << " && [ \"${" << (k + 1) << "}\" = " << quoted(r.args_prefix[k]) << " ]";
    }
    if (r.hang) {
      const std::string pids = quoted((dir / "hung.pids").string());
      script << "; then /bin/sleep 600 & echo $! >> " << pids << "; echo $$ >> " << pids << "; wait; exit 0; fi\n";
      continue;
    }
    script << "; then /bin/cat " << quoted(base + ".out") << "; /bin/cat " << quoted(base + ".err") << " >&2; exit "
           << r.status << "; fi\n";
  }
  script << "exit 0";
  stubs_.add(name_, script.str());
}

std::vector<int> CommandStub::hung_pids() const {
  std::ifstream in(stubs_.dir() / "hung.pids");
  std::vector<int> pids;
  for (int pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

std::vector<std::string> CommandStub::inputs() const {
  return nul_items(stubs_.dir() / "inputs");
}

std::vector<std::vector<std::string>> CommandStub::calls() const {
  const std::vector<std::string> items = nul_items(stubs_.dir() / "calls");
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
