#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/subprocess.h"

namespace e2e {

// The path of the built program.
std::string program_path();
// The path of the built program on a simulated board (card reader model, fake GPIO, touch driver).
std::string simulated_devices_path();

// The built terminal program started in a clean environment (only `environment`), its output read
// line by line with deadlines, so a hanging program fails the test instead of blocking it.
class RunningProgram {
 public:
  static core::Result<RunningProgram> start(const std::vector<std::string>& args,
                                            const std::vector<std::string>& environment,
                                            const std::string& working_directory) {
    return start(program_path(), args, environment, working_directory);
  }
  // Another build of the program (one with simulated devices).
  static core::Result<RunningProgram> start(const std::string& program, const std::vector<std::string>& args,
                                            const std::vector<std::string>& environment,
                                            const std::string& working_directory);

  // Reads standard output until a line containing `text` arrives; that line, or nothing when the
  // output ends or `timeout` passes first.
  std::optional<std::string> wait_for_line(const std::string& text, std::chrono::milliseconds timeout);

  struct Ended {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
  };
  // Reads both outputs to their ends and reaps the program; nothing when it is still running after
  // `timeout` (it is then killed).
  std::optional<Ended> wait(std::chrono::milliseconds timeout);

  bool kill(int signal) { return process_.kill(signal); }
  pid_t pid() const { return process_.pid(); }
  bool running() { return process_.running() && !process_.try_wait(); }

  // The first line read so far that contains `text`.
  std::optional<std::string> line_with(const std::string& text) const;

  // Every line read so far, time stamps removed ("INFO target: message").
  const std::vector<std::string>& lines() const { return lines_; }
  // Every line read so far as written.
  const std::vector<std::string>& raw_lines() const { return raw_lines_; }
  const std::string& standard_error() const { return err_; }

 private:
  RunningProgram() = default;
  // Reads what is ready within `timeout`; false once both outputs have ended.
  bool pump(std::chrono::milliseconds timeout);

  core::Subprocess process_;
  std::string out_buffer_;
  std::string err_;
  bool out_open_ = true;
  bool err_open_ = true;
  std::size_t seen_ = 0;
  std::vector<std::string> lines_;
  std::vector<std::string> raw_lines_;
};

// A log line without its time stamp: "2024-01-01T00:00:00.000000Z  INFO x: y" -> "INFO x: y".
std::string without_time(const std::string& line);

// Everything the program wrote so far, indented, for a failure message.
std::string dump(const RunningProgram& program);

}  // namespace e2e
