/*
 * Checks that writing a whole buffer survives signals and short writes and reports the system's
 * error, and that a descriptor's owner closes it exactly once. The write tests use real pipes, a
 * size-limited file and /dev/full. Signal dispositions and the file size limit belong to the whole
 * process, so the tests that change them put them back. The ownership tests keep the raw number
 * and ask the kernel whether it is still open.
 */
#include "core/fd.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

struct Pipe {
  core::UniqueFd read_end;
  core::UniqueFd write_end;
};

Pipe make_pipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {core::UniqueFd(fds[0]), core::UniqueFd(fds[1])};
}

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  // The letters repeat every 26 bytes, but i / 251 shifts them by one every 251 bytes: at 251 this
  // gives (1757 + 1) % 26 = 16, 'q' instead of 'p'. A lost block of 4096 bytes therefore shows in
  // the text after it.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// Returns at end of file, which a pipe reports only once every write end is closed, so the caller
// must close its own first. A read error other than EINTR also ends it, with the bytes read so
// far.
std::string read_to_end(int fd, std::chrono::microseconds pause = {}) {
  std::string data;
  char chunk[1000];  // smaller than what the writer hands over, so the writer is held up often
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return data;
    data.append(chunk, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(pause);
  }
}

// Restores a signal's previous disposition at the end of a test.
class SignalAction {
 public:
  SignalAction(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocked writes come back early
    ::sigaction(signal_, &action, &previous_);
  }
  ~SignalAction() { ::sigaction(signal_, &previous_, nullptr); }
  SignalAction(const SignalAction&) = delete;
  SignalAction& operator=(const SignalAction&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

std::atomic<int> interrupts{0};
void count_interrupt(int) {
  interrupts.fetch_add(1, std::memory_order_relaxed);
}

TEST(WriteAll, InterruptedAndPartialWritesStillDeliverEveryByteInOrder) {
  // The handler must be in place before the first SIGUSR1, whose default action would end the
  // process.
  SignalAction on_usr1(SIGUSR1, count_interrupt);
  Pipe pipe = make_pipe();
  ::fcntl(pipe.write_end.get(), F_SETPIPE_SZ, 4096);
  const std::string text = pattern(256 << 10);

  // A slow reader keeps the pipe full, so signals land both in the middle of a write (a partial
  // count) and before a write has moved anything (EINTR).
  std::string received;
  std::thread reader([&] { received = read_to_end(pipe.read_end.get(), std::chrono::microseconds(200)); });
  std::atomic<bool> writing{true};
  // The signals are aimed at the thread that runs write_all; sent to the process, they could land
  // in another one.
  const pthread_t writer = ::pthread_self();
  interrupts = 0;
  std::thread interrupter([&] {
    while (writing.load()) {
      ::pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });

  const core::Status written = core::write_all(pipe.write_end.get(), text);
  writing = false;
  interrupter.join();
  // The reader finishes only at end of file, so joining it with the write end open would hang.
  // Both threads are joined before the assertions, as leaving the test with a joinable std::thread
  // would terminate the program.
  pipe.write_end.reset();
  reader.join();

  ASSERT_TRUE(written.ok()) << written.error().plain();
  EXPECT_GT(interrupts.load(), 0);
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text) << "bytes lost, repeated or reordered";
}

TEST(WriteAll, AWriteCutShortByTheFileSizeLimitGoesOnAndReportsTheLimit) {
  char dir_template[] = "/tmp/fd_test.XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string file = std::string(dir_template) + "/out";
  core::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.valid());

  // The first write stops at the limit with a partial count; only the next one fails.
  const auto previous_xfsz = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  // Only the soft limit drops, so it can be raised again without privileges. Of the 5000 bytes
  // 1000 fit, which is where the file offset must stand at the end.
  limit.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const core::Status written = core::write_all(fd.get(), pattern(5000));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, previous_xfsz);

  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().plain(), "File too large (os error 27)");
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 1000);
  fd.reset();
  ::unlink(file.c_str());
  ::rmdir(dir_template);
}

TEST(WriteAll, FailuresCarryTheOsErrorText) {
  // Writing to a pipe without a reader raises SIGPIPE, which ends the process by default; ignored,
  // the write fails with EPIPE instead.
  const auto previous_pipe = std::signal(SIGPIPE, SIG_IGN);
  Pipe closed_reader = make_pipe();
  closed_reader.read_end.reset();
  core::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  Pipe read_only = make_pipe();

  const struct {
    const char* name;
    int fd;
    const char* text;
  } cases[] = {
      {"not a descriptor", -1, "Bad file descriptor (os error 9)"},
      {"reader gone", closed_reader.write_end.get(), "Broken pipe (os error 32)"},
      {"device full", full.get(), "No space left on device (os error 28)"},
      {"read end of a pipe", read_only.read_end.get(), "Bad file descriptor (os error 9)"},
  };
  for (const auto& c : cases) {
    const core::Status written = core::write_all(c.fd, std::string_view("data"));
    ASSERT_FALSE(written.ok()) << c.name;
    EXPECT_EQ(written.error().plain(), c.text) << c.name;
  }
  std::signal(SIGPIPE, previous_pipe);
}

TEST(WriteAll, NothingToWriteLeavesTheDescriptorAlone) {
  // A write to -1 would fail with EBADF, so success shows that none was tried.
  EXPECT_TRUE(core::write_all(-1, std::string_view()).ok());
  EXPECT_TRUE(core::write_all(-1, std::span<const std::uint8_t>()).ok());
}

TEST(WriteAll, ByteSpansAreWrittenAsGiven) {
  Pipe pipe = make_pipe();
  const std::uint8_t bytes[] = {0xEF, 0x01, 0x00, 0xFF, 0x0A};
  ASSERT_TRUE(core::write_all(pipe.write_end.get(), std::span<const std::uint8_t>(bytes)).ok());
  pipe.write_end.reset();
  // The length is given because the string would otherwise stop at the zero byte.
  EXPECT_EQ(read_to_end(pipe.read_end.get()), std::string("\xEF\x01\x00\xFF\x0A", 5));
}

TEST(UniqueFd, MovingHandsOverTheDescriptorAndItIsClosedExactlyOnce) {
  Pipe pipe = make_pipe();
  const int raw = pipe.read_end.get();
  {
    core::UniqueFd moved(std::move(pipe.read_end));
    EXPECT_FALSE(pipe.read_end.valid());
    EXPECT_EQ(pipe.read_end.get(), -1);
    EXPECT_EQ(moved.get(), raw);
    pipe.read_end = core::UniqueFd();  // destroying or replacing the moved-from side closes nothing
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  // A descriptor that reuses the number must survive the old owner's later clean-up.
  core::UniqueFd first(::dup(pipe.write_end.get()));
  const int number = first.get();
  EXPECT_EQ(first.close(), 0);
  EXPECT_FALSE(first.valid());
  core::UniqueFd reused(::dup(pipe.write_end.get()));
  ASSERT_EQ(reused.get(), number) << "the lowest free number is reused";
  // first owns nothing any more, so close returns 0 without touching the number that reused now
  // owns.
  EXPECT_EQ(first.close(), 0);
  first.reset();
  first = core::UniqueFd();
  EXPECT_TRUE(is_open(number));
}

TEST(UniqueFd, AssigningClosesTheDescriptorHeldBefore) {
  Pipe a = make_pipe();
  Pipe b = make_pipe();
  const int a_read = a.read_end.get();
  const int b_read = b.read_end.get();
  a.read_end = std::move(b.read_end);
  EXPECT_FALSE(is_open(a_read));
  EXPECT_EQ(a.read_end.get(), b_read);
  EXPECT_TRUE(is_open(b_read));

  auto& self = a.read_end;
  // A self-move: closing the old descriptor before taking over the new one would lose it here.
  a.read_end = std::move(self);
  EXPECT_EQ(a.read_end.get(), b_read);
  EXPECT_TRUE(is_open(b_read));
}

TEST(UniqueFd, ReleaseGivesUpOwnershipWithoutClosing) {
  Pipe pipe = make_pipe();
  const int raw = pipe.read_end.release();
  EXPECT_FALSE(pipe.read_end.valid());
  pipe.read_end.reset();
  EXPECT_TRUE(is_open(raw));
  ::close(raw);
}

TEST(UniqueFd, CloseReportsAFailedClose) {
  core::UniqueFd bogus(1 << 20);  // above any descriptor limit: never open
  errno = 0;
  EXPECT_EQ(bogus.close(), -1);
  EXPECT_EQ(errno, EBADF);
  // Ownership ends even when close fails, so the destructor has nothing left to close.
  EXPECT_FALSE(bogus.valid());
}

}  // namespace
