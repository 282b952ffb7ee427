/*
 * Starts a child process with its standard streams on pipes, exchanges data with it and reaps it.
 * spawn() makes the pipes, starts the child by one of two routes and gives the parent's ends to
 * the Subprocess. The communicate calls and run() share read_to_end(), which polls the streams
 * until they end, a deadline passes or a stop is requested. The child's id may be signalled only
 * until the reap; the status stored then answers later waits.
 */
#include "core/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/linked_groups.h"
#include "core/subprocess_linked.h"

extern char** environ;

namespace core {
namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

bool make_pipe(Pipe& pipe) {
  int fds[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children; a copy made with dup2 does not inherit
  // the flag. On failure errno is left for the caller's message.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read_end.reset(fds[0]);
  pipe.write_end.reset(fds[1]);
  return true;
}

// How a child that never reached its exec ended.
std::string early_end(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    // Signal 9 reads as "Ended by signal 9 (SIGKILL) before it started"; a number without an
    // abbreviation gives "SIG?".
    const char* name = ::sigabbrev_np(signal);
    return fmt::format("Ended by signal {} (SIG{}) before it started", signal, name != nullptr ? name : "?");
  }
  return fmt::format("Exited with status {} before it started", WEXITSTATUS(status));
}

}  // namespace

// The source is left with pid -1, which wait() and has_ended() read as no child, so the id has one
// owner.
Subprocess::Subprocess(Subprocess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      group_leader_(o.group_leader_),
      linked_(o.linked_),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      line_buffer_(std::move(o.line_buffer_)),
      status_(o.status_) {}

Subprocess& Subprocess::operator=(Subprocess&& o) noexcept {
  if (this != &o) {
    // The child held so far is ended before its id is overwritten.
    terminate();
    close_all();
    pid_ = std::exchange(o.pid_, -1);
    group_leader_ = o.group_leader_;
    linked_ = o.linked_;
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    line_buffer_ = std::move(o.line_buffer_);
    status_ = o.status_;
  }
  return *this;
}

Subprocess::~Subprocess() {
  terminate(std::chrono::milliseconds(200));
  close_all();
}

void Subprocess::close_all() {
  in_.reset();
  out_.reset();
  err_.reset();
}

Result<Subprocess> Subprocess::spawn(const std::vector<std::string>& argv, Options options) {
  if (argv.empty()) return AppError::msg("No program given");
  // Whatever this function does not hand to the Subprocess is closed on the way out.
  Pipe in_pipe, out_pipe, err_pipe;
  if ((options.stdin_pipe && !make_pipe(in_pipe)) || (options.capture_stdout && !make_pipe(out_pipe)) ||
      (options.capture_stderr && !options.merge_stderr && !make_pipe(err_pipe))) {
    return AppError::from_errno(fmt::format("Failed to start {}", argv[0]), errno);
  }

  // The pointers refer to the strings of argv, so those must stay unchanged until the child has
  // started; exec expects the null pointer at the end.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Where the child's outputs go; -1: inherited.
  const int stdout_target = options.capture_stdout ? out_pipe.write_end.get() : options.output_fd;
  const int stderr_target = options.merge_stderr     ? stdout_target
                            : options.capture_stderr ? err_pipe.write_end.get()
                                                     : -1;

  pid_t pid = -1;
  bool listed = false;
  if (options.die_with_program) {
    detail::LinkedChildSetup setup;
    setup.stdin_fd = options.stdin_pipe ? in_pipe.read_end.get() : -1;
    setup.stdout_fd = stdout_target;
    setup.stderr_fd = stderr_target;
    setup.working_directory = options.working_directory.empty() ? nullptr : options.working_directory.c_str();
    setup.new_session = options.new_session;
    const detail::LinkedChild child = detail::spawn_linked(args.data(), setup);
    // A child that died before its exec is reported by its wait status, other failures by an error
    // number.
    if (child.ended_early)
      return AppError::wrap(fmt::format("Failed to start {}", argv[0]), early_end(*child.ended_early));
    if (child.error != 0) return AppError::from_errno(fmt::format("Failed to start {}", argv[0]), child.error);
    pid = child.pid;
    listed = child.listed;
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdin_pipe) {
      posix_spawn_file_actions_adddup2(&actions, in_pipe.read_end.get(), STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (stdout_target >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_target, STDOUT_FILENO);
    if (stderr_target >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_target, STDERR_FILENO);

    if (!options.working_directory.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
    }
    // Descriptors that libraries opened without close-on-exec (libcurl's sockets to the server among
    // them) must not reach the child: it gets standard input, output and error only.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The child starts with default signal handling and an empty mask, whatever this process set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A group of its own (a new session is one too): ending the command ends what it started.
    if (options.new_session) {
      flags |= POSIX_SPAWN_SETSID;
    } else {
      flags |= POSIX_SPAWN_SETPGROUP;
      // Group 0 stands for the child's own pid, which lets kill_group() address the group as -pid.
      posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      return AppError::from_errno(fmt::format("Failed to start {}", argv[0]), rc);
    }
  }

  Subprocess p;
  p.pid_ = pid;
  p.group_leader_ = true;
  // Listed before it could exec, so a signal cannot slip between the start and the listing.
  p.linked_ = listed;
  // Only the parent's ends are kept. The child's ends close on return; a write end still open here
  // would keep the outputs from ever reaching end of file.
  p.in_ = std::move(in_pipe.write_end);
  p.out_ = std::move(out_pipe.read_end);
  p.err_ = std::move(err_pipe.read_end);
  if (p.in_) {
    // A child that stops reading must not kill us with SIGPIPE: writes fail with EPIPE instead.
    ::signal(SIGPIPE, SIG_IGN);
  }
  return p;
}

Result<Subprocess::Output> Subprocess::run(const std::vector<std::string>& argv, std::optional<std::string> input,
                                           Options options) {
  options.stdin_pipe = input.has_value();
  options.capture_stdout = options.capture_stderr = true;
  auto child = spawn(argv, options);
  if (!child.ok()) return std::move(child).error();
  // Without a deadline or a stop token read_to_end() has no cause to give up, so there is a result
  // to dereference.
  return *child->read_to_end(std::nullopt, {}, input ? std::optional<std::string_view>(*input) : std::nullopt);
}

bool Subprocess::write_stdin(std::string_view data) {
  if (data.empty()) return true;
  return in_ && write_all(in_.get(), data).ok();
}

void Subprocess::close_stdin() {
  in_.reset();
}

// Serves lines from line_buffer_ and reads more only when it holds no line feed. With "ab\ncd"
// buffered, the first call returns "ab" and keeps "cd"; if the stream then ends, "cd" comes back
// as the last line, and after it nullopt.
std::optional<std::string> Subprocess::read_stdout_line() {
  while (true) {
    if (const auto nl = line_buffer_.find('\n'); nl != std::string::npos) {
      std::string line = line_buffer_.substr(0, nl);
      line_buffer_.erase(0, nl + 1);
      return line;
    }
    if (!out_) break;
    char buf[4096];
    const ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out_.reset();
      break;
    }
    line_buffer_.append(buf, static_cast<std::size_t>(n));
  }
  if (line_buffer_.empty()) return std::nullopt;
  return std::exchange(line_buffer_, {});
}

Subprocess::Output Subprocess::communicate() {
  return *read_to_end(std::nullopt);
}

std::optional<Subprocess::Output> Subprocess::communicate_for(std::chrono::milliseconds timeout) {
  return read_to_end(std::chrono::steady_clock::now() + timeout);
}

std::optional<Subprocess::Output> Subprocess::communicate_until(std::chrono::steady_clock::time_point deadline,
                                                                std::stop_token stop,
                                                                std::optional<std::string_view> input) {
  return read_to_end(deadline, std::move(stop), input);
}

// Feeds stdin and drains both outputs in one poll loop, so a full pipe on one stream cannot block
// the others, then waits for the exit. Nullopt means that the deadline passed or a stop came: the
// group was sent SIGKILL and the output read so far is dropped.
std::optional<Subprocess::Output> Subprocess::read_to_end(std::optional<std::chrono::steady_clock::time_point> deadline,
                                                          std::stop_token stop, std::optional<std::string_view> feed) {
  const auto give_up = [&]() -> std::optional<Output> {
    kill_group(SIGKILL);
    wait();
    return std::nullopt;
  };
  // A stop request wakes the poll below at once.
  UniqueFd wake;
  // Declared after wake and so destroyed first: its destructor waits for a callback running on
  // another thread, which therefore cannot write to a closed descriptor.
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  if (stop.stop_possible()) {
    wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake) {
      on_stop.emplace(stop, std::function<void()>([fd = wake.get()] { (void)::eventfd_write(fd, 1); }));
    }
  }
  // The timeout for poll: -1 waits without limit, a passed deadline gives 0. With 0.4 ms left,
  // rounding up gives 1; rounding down would give 0 and cut the run early.
  const auto left_ms = [&]() -> int {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  };
  const auto cut = [&] { return stop.stop_requested() || (deadline && left_ms() == 0); };

  // Without anything to feed, stdin stays as the caller left it.
  std::string_view input = feed.value_or(std::string_view());
  UniqueFd in;
  if (feed && in_) in = std::move(in_);
  // Empty input closes the pipe at once, so the child reads end of file.
  if (in && input.empty()) in.reset();
  // Poll promises room for some bytes, not for the whole input; a blocking write could stall the
  // loop past its deadline.
  if (in) (void)::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);

  // Bytes that read_stdout_line() read but did not return come first.
  std::string out = std::exchange(line_buffer_, {});
  std::string err;
  while (out_ || err_ || in) {
    if (cut()) return give_up();
    pollfd fds[4];
    nfds_t n = 0;
    if (out_) fds[n++] = {out_.get(), POLLIN, 0};
    if (err_) fds[n++] = {err_.get(), POLLIN, 0};
    if (in) fds[n++] = {in.get(), POLLOUT, 0};
    if (wake) fds[n++] = {wake.get(), POLLIN, 0};
    if (::poll(fds, n, left_ms()) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // A wake-up needs no work here, as cut() sees the stop on the next round. Hang-ups also
      // count as events: the read below then returns 0 and closes the stream.
      if (fds[i].revents == 0 || fds[i].fd == wake.get()) continue;
      if (fds[i].fd == in.get()) {
        // A child that has stopped reading makes this fail with EPIPE (SIGPIPE is ignored); its
        // exit status tells the rest.
        const ssize_t put = ::write(in.get(), input.data(), input.size());
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (put <= 0) {
          in.reset();
          continue;
        }
        // A pipe may take only part: if 65,536 of 100,000 bytes were written, 34,464 stay for
        // later rounds.
        input.remove_prefix(static_cast<std::size_t>(put));
        if (input.empty()) in.reset();
        continue;
      }
      char buf[8192];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      const bool is_out = fds[i].fd == out_.get();
      if (got <= 0) {
        (is_out ? out_ : err_).reset();
      } else {
        (is_out ? out : err).append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  std::optional<Output> result;
  if (!deadline && !stop.stop_possible()) {
    result = wait();
  } else {
    // Both outputs ended: the child is exiting; it has the rest of the time to do so.
    while (!(result = try_wait())) {
      if (cut()) return give_up();
      // waitpid has no timeout, so the exit is polled for.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  result->out = std::move(out);
  result->err = std::move(err);
  return result;
}

// Storing the raw status marks the child as reaped. Later waits decode the same status again and
// get the same code, with out and err empty.
Subprocess::Output Subprocess::collect(int status) {
  status_ = status;
  Output o;
  if (WIFEXITED(status)) {
    o.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    o.signal = WTERMSIG(status);
  }
  return o;
}

bool Subprocess::kill(int signal) {
  return running() && ::kill(pid_, signal) == 0;
}

bool Subprocess::kill_group(int signal) {
  // Only while the leader is unreaped: until then its id cannot name another group.
  if (!running()) return false;
  // A negative id addresses a group: for pid 500, -500 reaches the leader and whatever is still in
  // its group.
  return ::kill(group_leader_ ? -pid_ : pid_, signal) == 0;
}

bool Subprocess::reap(bool block) {
  // A listed group leaves the list before its leader is reaped, so the signal path never
  // signals an id that may have been reused.
  if (linked_) {
    siginfo_t info{};
    // WNOWAIT only looks: the ended leader stays a zombie and keeps its id until the waitpid
    // below, which leaves time to take it off the list.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) < 0) {
      if (errno != EINTR) return false;
    }
    // With WNOHANG a child that is still running leaves si_pid at 0.
    if (info.si_pid != pid_) return false;
    linked_groups::remove(pid_);
    linked_ = false;
  }
  int status = 0;
  pid_t r = -1;
  while ((r = ::waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0) {
    if (errno != EINTR) return false;
  }
  if (r != pid_) return false;
  (void)collect(status);
  return true;
}

Subprocess::Output Subprocess::wait() {
  if (pid_ <= 0) return {};
  // A stored status is used first, because a second waitpid on a reaped child would fail.
  if (status_ || reap(true)) return collect(*status_);
  return {};
}

std::optional<Subprocess::Output> Subprocess::try_wait() {
  if (pid_ <= 0) return std::nullopt;
  if (status_ || reap(false)) return collect(*status_);
  return std::nullopt;
}

// Looks without reaping, so the id stays taken and wait() can still fetch the status. An error
// other than EINTR counts as ended.
bool Subprocess::has_ended() {
  if (pid_ <= 0 || status_) return true;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return true;
  }
  return info.si_pid == pid_;
}

// Gives the child up without signalling or reaping it. The list entry goes first, while pid_ still
// names the group.
void Subprocess::release() {
  if (linked_) {
    linked_groups::remove(pid_);
    linked_ = false;
  }
  pid_ = -1;
  status_.reset();
  close_all();
}

// Asks with SIGTERM and looks for the exit every 5 ms; once the grace is over, SIGKILL forces it
// and wait() reaps the child. A grace of zero sends both signals back to back.
void Subprocess::terminate(std::chrono::milliseconds grace) {
  if (!running()) return;
  kill_group(SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (try_wait()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill_group(SIGKILL);
  wait();
}

}  // namespace core
