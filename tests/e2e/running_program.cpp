/*
 * Runs a program as a child process and collects its output for the tests to search. Output is
 * read only while a caller waits: wait_for_line and wait both drive pump, which fills the line
 * lists and the error text that line_with and dump then look at. A line the child has written but
 * no wait has read yet is therefore not found by line_with.
 */
#include "e2e/running_program.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace e2e {

using Clock = std::chrono::steady_clock;

std::string program_path() {
  return std::string(TERMINAL_BINARY_DIR) + "/velko-time-terminal";
}

std::string simulated_devices_path() {
  return std::string(TERMINAL_BINARY_DIR) + "/tests/support/simulated_devices/terminal-simulated-devices";
}

std::string dump(const RunningProgram& program) {
  std::string all;
  for (const auto& line : program.lines()) all += "  " + line + "\n";
  return all + program.standard_error();
}

// Cuts a leading timestamp by its shape: in "2024-01-01T00:00:00.000000Z  INFO x" index 4 is '-'
// and index 26 is 'Z', so the search for text starts at 27 and gives "INFO x". Other lines come
// back unchanged.
std::string without_time(const std::string& line) {
  if (line.size() > 28 && line[4] == '-' && line[26] == 'Z') {
    const std::size_t start = line.find_first_not_of(' ', 27);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return line;
}

core::Result<RunningProgram> RunningProgram::start(const std::string& executable, const std::vector<std::string>& args,
                                                   const std::vector<std::string>& environment,
                                                   const std::string& working_directory) {
  // env -i empties the inherited environment, so the child sees just the given NAME=value entries,
  // which have to stand before the executable.
  std::vector<std::string> argv{"/usr/bin/env", "-i"};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back(executable);
  argv.insert(argv.end(), args.begin(), args.end());
  core::Subprocess::Options options;
  options.working_directory = working_directory;
  auto process = core::Subprocess::spawn(argv, options);
  if (!process) return std::move(process).error();
  RunningProgram program;
  program.process_ = std::move(*process);
  return program;
}

// Returns false only once both streams had already closed. The call that sees the last one close
// still returns true, so the caller looks at the lines it added.
bool RunningProgram::pump(std::chrono::milliseconds timeout) {
  if (!out_open_ && !err_open_) return false;
  // poll skips an entry whose descriptor is -1, which keeps a closed stream from waking it again.
  pollfd fds[2] = {{out_open_ ? process_.stdout_fd() : -1, POLLIN, 0},
                   {err_open_ ? process_.stderr_fd() : -1, POLLIN, 0}};
  const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
  if (ready <= 0) return true;
  char buf[8192];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents == 0) continue;
    const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      (i == 0 ? out_open_ : err_open_) = false;
      continue;
    }
    if (i == 1) {
      err_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    out_buffer_.append(buf, static_cast<std::size_t>(n));
    // One read may hold several lines or part of one; the part stays in the buffer until its line
    // feed arrives.
    for (std::size_t end; (end = out_buffer_.find('\n')) != std::string::npos;) {
      raw_lines_.push_back(out_buffer_.substr(0, end));
      lines_.push_back(without_time(raw_lines_.back()));
      out_buffer_.erase(0, end + 1);
    }
  }
  // A last line without a line feed counts as a line once the stream ends.
  if (!out_open_ && !out_buffer_.empty()) {
    raw_lines_.push_back(std::move(out_buffer_));
    lines_.push_back(without_time(raw_lines_.back()));
    out_buffer_.clear();
  }
  return true;
}

std::optional<std::string> RunningProgram::wait_for_line(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // seen_ carries over between calls: each line is examined once, and those passed over are not
    // matched by a later wait.
    for (; seen_ < lines_.size(); ++seen_) {
      if (lines_[seen_].find(text) != std::string::npos) return lines_[seen_++];
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !pump(std::min(left, std::chrono::milliseconds(100)))) return std::nullopt;
  }
}

std::optional<std::string> RunningProgram::line_with(const std::string& text) const {
  for (const auto& line : lines_) {
    if (line.find(text) != std::string::npos) return line;
  }
  return std::nullopt;
}

std::optional<RunningProgram::Ended> RunningProgram::wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Reads to the end of both streams first, so a child with much to say cannot block on a full
  // pipe instead of exiting.
  while (Clock::now() < deadline && pump(std::chrono::milliseconds(50))) {
  }
  while (Clock::now() < deadline) {
    if (auto done = process_.try_wait()) return Ended{done->exit_code, done->signal};
    ::usleep(10000);
  }
  process_.terminate();
  return std::nullopt;
}

}  // namespace e2e
