#include "hardware/pwm_guard.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace hardware::pwm_guard {
namespace {

constexpr int kSlots = 8;
constexpr std::array<int, 4> kSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

std::array<std::atomic<int>, kSlots> g_fds = {-1, -1, -1, -1, -1, -1, -1, -1};
// Handlers currently inside disable_all; unwatch waits for them before the caller closes a file.
std::atomic<int> g_active{0};
struct sigaction g_previous[NSIG];
std::once_flag g_installed;

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");

void on_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  disable_all();
  const struct sigaction& prev = g_previous[sig];
  if ((prev.sa_flags & SA_SIGINFO) != 0) {
    if (prev.sa_sigaction != nullptr) prev.sa_sigaction(sig, info, context);
  } else if (prev.sa_handler == SIG_DFL) {
    // Restore the default action and let it happen once this handler returns.
    ::sigaction(sig, &prev, nullptr);
    ::raise(sig);
  } else if (prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
  }
  errno = saved_errno;
}

void install_once() {
  for (int sig : kSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN) continue;  // e.g. started under nohup
    g_previous[sig] = old;
    struct sigaction act {};
    act.sa_sigaction = on_signal;
    act.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&act.sa_mask);
    for (int other : kSignals) sigaddset(&act.sa_mask, other);
    ::sigaction(sig, &act, nullptr);
  }
  std::atexit([] { disable_all(); });
}

}  // namespace

void install() {
  std::call_once(g_installed, install_once);
}

int watch(int enable_fd) {
  install();
  for (int i = 0; i < kSlots; ++i) {
    int expected = -1;
    if (g_fds[i].compare_exchange_strong(expected, enable_fd)) return i;
  }
  return -1;
}

void unwatch(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_fds[slot].store(-1);
  // A handler that read the descriptor before the store is counted in g_active; wait for it so
  // the descriptor cannot be closed (and its number reused) under a write.
  while (g_active.load() != 0) std::this_thread::yield();
}

void disable_all() noexcept {
  g_active.fetch_add(1);
  for (auto& slot : g_fds) {
    const int fd = slot.load();
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t n = ::pwrite(fd, "0", 1, 0);
    }
  }
  g_active.fetch_sub(1);
}

}  // namespace hardware::pwm_guard
