#include "core/linked_groups.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace core::linked_groups {
namespace {

// Every command the program waits for is listed while it runs; overlapping jobs (a rescan tapped
// again while nmcli hangs) can hold several at once.
constexpr int kSlots = 64;
std::atomic<pid_t> slots[kSlots];

// Set once by the signal path. Listing stores a slot and then reads this flag; the signal path
// stores the flag and then reads the slots (both sequentially consistent): so for any group listed
// while the path runs, the path sees the group or its spawner sees the flag, never neither.
std::atomic<bool> closed{false};

static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void on_termination_signal(int signal) {
  const int saved_errno = errno;
  close_and_kill_all();
  // The default action again, explicitly (a handler installed later may be the one running and
  // call this one): the signal, raised again, ends the program as soon as the handlers return.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  (void)::sigaction(signal, &defaults, nullptr);
  (void)::raise(signal);
  errno = saved_errno;
}

}  // namespace

Listing add(pid_t pgid) {
  bool listed = false;
  for (auto& slot : slots) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pgid)) {
      listed = true;
      break;
    }
  }
  if (closed.load()) return Listing::closed;
  return listed ? Listing::listed : Listing::full;
}

void remove(pid_t pgid) {
  for (auto& slot : slots) {
    pid_t expected = pgid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void kill_all() noexcept {
  for (auto& slot : slots) {
    const pid_t pgid = slot.load();
    if (pgid > 0) (void)::kill(-pgid, SIGKILL);
  }
}

void close_and_kill_all() noexcept {
  closed.store(true);
  kill_all();
}

void install_termination_handler() {
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // A signal the program was started with ignored (a hang-up under nohup, an interrupt of a
    // background job) stays ignored: it never ended the program, so it has nothing to clean up.
    struct sigaction inherited {};
    if (::sigaction(signal, nullptr, &inherited) == 0 && (inherited.sa_flags & SA_SIGINFO) == 0 &&
        inherited.sa_handler == SIG_IGN) {
      continue;
    }
    (void)::sigaction(signal, &action, nullptr);
  }
}

}  // namespace core::linked_groups
