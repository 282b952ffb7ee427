#pragma once

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/fd.h"
#include "core/result.h"

namespace core {

// A child process started from an argument vector (never through a shell), with its standard
// input from /dev/null or a pipe and its output captured through pipes. Every descriptor is
// close-on-exec, and the child gets no descriptor but 0, 1 and 2. The child leads a process group of
// its own, so ending it ends whatever it started. The destructor kills and reaps a child that is
// still running.
class Subprocess {
 public:
  struct Options {
    bool stdin_pipe = false;        // false: /dev/null
    bool capture_stdout = true;     // false: inherited, or output_fd
    bool capture_stderr = true;     // false: inherited
    bool merge_stderr = false;      // stderr where stdout goes (its pipe, or output_fd)
    std::string working_directory;  // empty: this process's
    bool new_session = false;       // its own session, without a controlling terminal
    // The child dies with the program: with SIGKILL when the program ends by a signal it handles
    // (see linked_groups; once that signal has come, such a start fails) and, through the
    // parent-death signal, when it is killed or crashes. That signal also comes when the spawning
    // thread ends: spawn from the thread that waits for it.
    bool die_with_program = false;
    // When set (and capture_stdout is false), standard output goes to this descriptor instead: a
    // file that the caller follows, which has no reader to lose as a pipe does.
    int output_fd = -1;
  };

  struct Output {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    bool success() const { return exit_code == 0; }
  };

  Subprocess() = default;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&& other) noexcept;
  ~Subprocess();

  // Starts argv[0] (looked up on PATH). The error names the program.
  static Result<Subprocess> spawn(const std::vector<std::string>& argv, Options options);
  static Result<Subprocess> spawn(const std::vector<std::string>& argv) { return spawn(argv, Options{}); }

  // Runs to the end, feeding `input` (when given) and collecting both outputs. No deadline: for
  // commands that are known to end; the others go through core::run_command.
  static Result<Output> run(const std::vector<std::string>& argv, std::optional<std::string> input, Options options);
  static Result<Output> run(const std::vector<std::string>& argv, std::optional<std::string> input = std::nullopt) {
    return run(argv, std::move(input), Options{});
  }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }

  int stdin_fd() const { return in_.get(); }
  int stdout_fd() const { return out_.get(); }
  int stderr_fd() const { return err_.get(); }

  // Writes all of `data` to the child's stdin; false on error (e.g. the child is gone).
  bool write_stdin(std::string_view data);
  void close_stdin();

  // Reads one line (without its line feed) from stdout; nothing at the end of the output.
  std::optional<std::string> read_stdout_line();

  // Reads stdout and stderr to their ends, then reaps the child.
  Output communicate();
  // The same within `timeout`; a child still running then (or holding its outputs open) is killed
  // and reaped, and nothing is returned.
  std::optional<Output> communicate_for(std::chrono::milliseconds timeout);
  // The same until `deadline` or a stop request on `stop`, whichever comes first; `input`, when
  // given, is written to the child's stdin meanwhile, which is then closed.
  std::optional<Output> communicate_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                                          std::optional<std::string_view> input = std::nullopt);

  // Signals the child alone, or its whole process group; false when it has been reaped.
  bool kill(int signal);
  bool kill_group(int signal);
  // Waits for the child to end; the exit code, or -1 for a signal.
  Output wait();
  // Reaps the child if it has ended.
  std::optional<Output> try_wait();
  // Whether the child has ended, without reaping it; also true when it cannot be waited for, which
  // wait() then reports.
  bool has_ended();
  // Lets the child run on by itself: this object no longer kills, waits for or reaps it. For a
  // child that must finish whatever becomes of the program (which is about to end).
  void release();
  // Sends SIGTERM, waits up to `grace`, then SIGKILL; always reaps.
  void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

 private:
  void close_all();
  Output collect(int status);
  // Reads both outputs to their ends, then reaps the child; without a deadline it waits as long as
  // that takes, with one (or at a stop request) it kills and reaps the child's group and returns
  // nothing.
  std::optional<Output> read_to_end(std::optional<std::chrono::steady_clock::time_point> deadline,
                                    std::stop_token stop = {}, std::optional<std::string_view> input = std::nullopt);
  // Reaps the child once it has ended (blocking or not); false when it has not ended.
  bool reap(bool block);

  pid_t pid_ = -1;
  bool group_leader_ = false;
  bool linked_ = false;
  UniqueFd in_;
  UniqueFd out_;
  UniqueFd err_;
  std::string line_buffer_;
  std::optional<int> status_;
};

}  // namespace core
