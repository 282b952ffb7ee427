#include "core/subprocess_linked.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "core/fd.h"
#include "core/linked_groups.h"

namespace core::detail {
namespace {

std::atomic<void (*)(SpawnStep)> pause_hook{nullptr};
std::atomic<void (*)(SpawnStep, pid_t)> pause_with_child_hook{nullptr};
std::atomic<SendCall> send_hook{nullptr};
std::atomic<CloseRangeCall> close_range_hook{nullptr};

void pass(SpawnStep step, pid_t child) {
  if (auto* pause = pause_hook.load()) pause(step);
  if (auto* pause = pause_with_child_hook.load()) pause(step, child);
}

int close_range_syscall(unsigned first, unsigned last, unsigned flags) {
  return static_cast<int>(::syscall(SYS_close_range, first, last, flags));
}

// What the child needs beyond its setup, fixed before the fork.
struct ChildContext {
  pid_t parent;
  int channel;
  CloseRangeCall close_range;
  long open_max;  // the descriptor limit, for closing one by one where close_range is missing
};

// Closes [first, last]. A kernel older than close_range (5.9) answers ENOSYS: then one by one up to
// the limit (reading /proc/self/fd is not safe between fork and exec in a threaded program).
void close_span(const ChildContext& context, unsigned first, unsigned last) {
  if (first > last) return;
  if (context.close_range(first, last, 0) == 0) return;
  const unsigned end = context.open_max > 0 ? static_cast<unsigned>(context.open_max) : 1024U;
  for (unsigned fd = first; fd <= last && fd < end; ++fd) (void)::close(static_cast<int>(fd));
}

// What the child says on its channel before the exec: it is ready for the go, or (any other value)
// the errno of the step that failed. A successful exec closes the channel without a word.
constexpr int kReady = 0;
constexpr char kGo = 'g';

// Between fork and exec only async-signal-safe calls: the parent has other threads, whose locks
// may be held in the copy. Every signal is blocked on entry (the parent's handlers are still
// installed here; the signal path's would kill the parent's listed groups from the child).
[[noreturn]] void child(char* const* args, const LinkedChildSetup& setup, const ChildContext& context) {
  const int channel = context.channel;
  auto fail = [channel](int error) {
    if (error == kReady) error = EIO;  // never taken for the ready word
    (void)!::write(channel, &error, sizeof error);
    ::_exit(127);
  };
  if (setup.new_session ? ::setsid() < 0 : ::setpgid(0, 0) != 0) fail(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  // The parent may have gone before the request above took effect.
  if (::getppid() != context.parent) ::_exit(127);

  int in = setup.stdin_fd;
  if (in < 0 && (in = ::open("/dev/null", O_RDONLY)) < 0) fail(errno);
  if (::dup2(in, STDIN_FILENO) < 0) fail(errno);
  if (setup.stdout_fd >= 0 && ::dup2(setup.stdout_fd, STDOUT_FILENO) < 0) fail(errno);
  if (setup.stderr_fd >= 0 && ::dup2(setup.stderr_fd, STDERR_FILENO) < 0) fail(errno);
  // Only the standard descriptors go along; the channel closes itself at exec.
  close_span(context, 3U, static_cast<unsigned>(channel) - 1U);
  close_span(context, static_cast<unsigned>(channel) + 1U, ~0U);
  if (setup.working_directory != nullptr && ::chdir(setup.working_directory) != 0) fail(errno);

  // Default handling first, then the signals: one that came since the fork now acts as it would on
  // the command.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) (void)::sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Nothing runs before the parent has listed the group: the go, or the end (the parent gone).
  const int ready = kReady;
  if (::write(channel, &ready, sizeof ready) != static_cast<ssize_t>(sizeof ready)) ::_exit(127);
  char go = 0;
  ssize_t got = 0;
  do {
    got = ::read(channel, &go, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1 || go != kGo) ::_exit(127);

  ::execvp(args[0], args);
  fail(errno);
  ::_exit(127);  // not reached: `fail` exits
}

// One word from the child: kReady, an errno, or nothing (the channel closed: exec, or the child died).
bool read_word(int fd, int& word) {
  ssize_t got = 0;
  do {
    got = ::read(fd, &word, sizeof word);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof word);
}

// Its wait status.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void set_spawn_pause(void (*pause)(SpawnStep)) {
  pause_hook.store(pause);
}

void set_spawn_pause_with_child(void (*pause)(SpawnStep, pid_t)) {
  pause_with_child_hook.store(pause);
}

void set_spawn_calls(SendCall send, CloseRangeCall close_range) {
  send_hook.store(send);
  close_range_hook.store(close_range);
}

LinkedChild spawn_linked(char* const* args, const LinkedChildSetup& setup) {
  LinkedChild started;
  // A socket pair, not pipes: the go is sent with MSG_NOSIGNAL, so a child already gone cannot
  // raise SIGPIPE in the program.
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    started.error = errno;
    return started;
  }
  UniqueFd parent_end(fds[0]);
  UniqueFd child_end(fds[1]);

  const CloseRangeCall close_range = close_range_hook.load();
  const ChildContext context{::getpid(), child_end.get(), close_range != nullptr ? close_range : close_range_syscall,
                             ::sysconf(_SC_OPEN_MAX)};
  sigset_t all, old;
  sigfillset(&all);
  (void)::pthread_sigmask(SIG_BLOCK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) child(args, setup, context);
  const int fork_error = errno;
  (void)::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    started.error = fork_error;
    return started;
  }
  child_end.reset();
  pass(SpawnStep::forked, pid);

  int word = kReady;
  const bool said = read_word(parent_end.get(), word);
  if (!said || word != kReady) {
    const int status = reap(pid);
    if (said) {
      started.error = word;
    } else {
      // Ended without a word: killed from outside before it could start.
      started.ended_early = status;
    }
    return started;
  }
  pass(SpawnStep::ready, pid);

  const linked_groups::Listing listing = linked_groups::add(pid);
  pass(SpawnStep::listed, pid);
  if (listing == linked_groups::Listing::closed) {
    // The program is ending by a signal: nothing of this command may run.
    (void)::kill(-pid, SIGKILL);
    linked_groups::remove(pid);
    reap(pid);
    started.error = ECANCELED;
    return started;
  }
  const bool listed = listing == linked_groups::Listing::listed;
  const SendCall send = send_hook.load();
  const ssize_t sent = (send != nullptr ? send : ::send)(parent_end.get(), &kGo, 1, MSG_NOSIGNAL);
  if (sent != 1) {
    // Without its go the child would wait for it as long as this thread waits for the child's word.
    // A closed channel means the child has gone already (killed meanwhile): its end is the cause.
    const int send_error = sent < 0 ? errno : EIO;
    const bool gone = send_error == EPIPE || send_error == ECONNRESET;
    (void)::kill(-pid, SIGKILL);
    if (listed) linked_groups::remove(pid);
    const int status = reap(pid);
    if (gone) {
      started.ended_early = status;
    } else {
      started.error = send_error;
    }
    return started;
  }
  pass(SpawnStep::released, pid);

  if (read_word(parent_end.get(), word)) {
    if (listed) linked_groups::remove(pid);
    reap(pid);
    started.error = word;
    return started;
  }
  pass(SpawnStep::started, pid);
  started.pid = pid;
  started.listed = listed;
  return started;
}

}  // namespace core::detail
