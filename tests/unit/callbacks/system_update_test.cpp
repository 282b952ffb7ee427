// The system update against a stub apt-get first on PATH: the exact log lines of each outcome,
// output that is not UTF-8 and long output, lines followed as they are written, a step left to
// finish by itself when the program ends, the 80-line rule of the modal's log, and the modal's
// properties and tones when the update runs from its handler.
#include <gtest/gtest.h>
#include <QTest>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "callbacks/job_runner.h"
#include "callbacks/system_update.h"
#include "core/logging.h"
#include "hardware/buzzer.h"
#include "support/stubs/command_stubs.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace callbacks {
namespace {

using namespace std::chrono_literals;
using stubs::CommandStubs;
using Lines = std::vector<std::string>;

// apt-get that records each call, its input and its DEBIAN_FRONTEND, prints out_<step> (and
// err_<step> to standard error), and fails with status 3 when fail_<step> exists. cat's own status
// is kept, so a reader that closed the pipe early would show as 141 (SIGPIPE).
constexpr const char* kAptGet = R"(step="$1"
echo "$*" >> "$STUB_DIR/calls"
echo "$step ${DEBIAN_FRONTEND:-unset}" >> "$STUB_DIR/frontend"
/bin/readlink /proc/self/fd/0 >> "$STUB_DIR/stdin"
if [ -f "$STUB_DIR/out_$step" ]; then /bin/cat "$STUB_DIR/out_$step"; echo "$?" >> "$STUB_DIR/cat_status"; fi
if [ -f "$STUB_DIR/err_$step" ]; then /bin/cat "$STUB_DIR/err_$step" >&2; fi
if [ -f "$STUB_DIR/fail_$step" ]; then exit 3; fi
exit 0)";

// The stubs are the whole PATH: the update's `sh` is a stub that runs the real shell, so the
// `apt-get` of each step's command is the stub above.
void add_update_stubs(CommandStubs& stubs) {
  stubs.add("apt-get", "STUB_DIR='" + stubs.dir().string() + "'\n" + kAptGet);
  stubs.add("sh", "exec /bin/sh \"$@\"");
}

class SystemUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The step commands set the front end themselves; one inherited from the test's environment
    // would hide whether they do.
    if (const char* frontend = std::getenv("DEBIAN_FRONTEND")) saved_frontend_ = frontend;
    ::unsetenv("DEBIAN_FRONTEND");
    add_update_stubs(stubs_);
    options_.reboot_marker = stubs_.dir() / "reboot-required";
    options_.start_delay = 0ms;
  }

  UpdateOutcome run(Lines& lines) {
    return run_system_update([&](std::string line) { lines.push_back(std::move(line)); }, options_);
  }

  void TearDown() override {
    if (saved_frontend_) ::setenv("DEBIAN_FRONTEND", saved_frontend_->c_str(), 1);
  }

  CommandStubs stubs_;
  SystemUpdateOptions options_;
  std::optional<std::string> saved_frontend_;
};

TEST_F(SystemUpdateTest, ASuccessfulRunEchoesEachStepAndStreamsItsOutput) {
  stubs_.write_file("out_update", "Hit:1 http://deb.debian.org bookworm InRelease\r\nReading package lists...\n");
  stubs_.write_file("err_upgrade", "W: a warning\n");
  stubs_.write_file("out_autoremove", "0 upgraded");  // no line feed at the end
  Lines lines;
  const UpdateOutcome outcome = run(lines);
  EXPECT_TRUE(outcome.success);
  EXPECT_FALSE(outcome.reboot_required);
  EXPECT_EQ(lines,
            (Lines{"$ apt-get update", "Hit:1 http://deb.debian.org bookworm InRelease", "Reading package lists...", "",
                   "$ apt-get upgrade -y", "W: a warning", "", "$ apt-get autoremove -y", "0 upgraded"}));
  EXPECT_EQ(stubs_.read_file("calls"), "update\nupgrade -y\nautoremove -y\n");
  EXPECT_EQ(stubs_.read_file("frontend"), "update unset\nupgrade noninteractive\nautoremove noninteractive\n");
  EXPECT_EQ(stubs_.read_file("stdin"), "/dev/null\n/dev/null\n/dev/null\n") << "nothing can wait on a prompt";
}

TEST_F(SystemUpdateTest, TheRebootMarkerAddsTheNotice) {
  stubs_.write_file("reboot-required", "");
  Lines lines;
  const UpdateOutcome outcome = run(lines);
  EXPECT_TRUE(outcome.success);
  EXPECT_TRUE(outcome.reboot_required);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ((Lines{lines.end() - 2, lines.end()}), (Lines{"", "⚠ Neustart erforderlich"}));
}

TEST_F(SystemUpdateTest, AFailedStepEndsTheRunWithoutTheLaterSteps) {
  struct Case {
    const char* step;
    const char* message;
    Lines calls_tail;
    const char* last_echo;
  };
  const Case cases[] = {
      {"update", "apt-get update failed", {"update"}, "$ apt-get update"},
      {"upgrade", "apt-get upgrade failed", {"update", "upgrade -y"}, "$ apt-get upgrade -y"},
      {"autoremove", "apt-get autoremove failed", {"update", "upgrade -y", "autoremove -y"}, "$ apt-get autoremove -y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    CommandStubs stubs;
    add_update_stubs(stubs);
    stubs.write_file(std::string("fail_") + c.step, "");
    stubs.write_file(std::string("out_") + c.step, "E: something broke\n");
    stubs.write_file("reboot-required", "");
    options_.reboot_marker = stubs.dir() / "reboot-required";
    Lines lines;
    const UpdateOutcome outcome = run(lines);
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.reboot_required);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ((Lines{lines.end() - 2, lines.end()}), (Lines{c.last_echo, "E: something broke"}));
    std::string calls;
    for (const auto& call : c.calls_tail) calls += call + "\n";
    EXPECT_EQ(stubs.read_file("calls"), calls);
  }
}

TEST_F(SystemUpdateTest, AShellThatCannotStartFailsTheFirstStep) {
  stubs_.remove("sh");  // no shell on PATH
  Lines lines;
  const UpdateOutcome outcome = run(lines);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.message.rfind("Failed to run apt-get update: ", 0), 0u) << outcome.message;
  EXPECT_GT(outcome.message.size(), std::string("Failed to run apt-get update: ").size());
  EXPECT_EQ(lines, Lines{"$ apt-get update"});
  EXPECT_EQ(stubs_.read_file("calls"), std::nullopt);
}

TEST_F(SystemUpdateTest, OutputThatIsNotUtf8IsShownReplacedAndReadToItsEnd) {
  std::string output = "before\n\xff\xfe broken \xc3(\n";
  for (int i = 0; i < 2500; ++i) output += "line " + std::to_string(i) + " " + std::string(40, 'x') + "\n";
  ASSERT_GT(output.size(), 100u * 1024);
  stubs_.write_file("out_update", output);
  Lines lines;
  const UpdateOutcome outcome = run(lines);
  EXPECT_TRUE(outcome.success) << outcome.message;
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[1], "before");
  EXPECT_EQ(lines[2], "\xEF\xBF\xBD\xEF\xBF\xBD broken \xEF\xBF\xBD(");
  EXPECT_EQ(lines[3], "line 0 " + std::string(40, 'x'));
  EXPECT_EQ(lines[2502], "line 2499 " + std::string(40, 'x'));
  EXPECT_EQ(lines[2503], "");
  EXPECT_EQ(stubs_.read_file("cat_status"), "0\n") << "the writer never met a closed pipe";
  EXPECT_EQ(stubs_.read_file("calls"), "update\nupgrade -y\nautoremove -y\n");
}

// The program ignores SIGPIPE for itself; apt-get must still start with the default action, as it
// would from a terminal. The stub reports the SIGPIPE bit of its ignored-signal mask.
TEST_F(SystemUpdateTest, StepsStartWithTheDefaultSigpipeActionThoughTheProgramIgnoresIt) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  stubs_.add("apt-get",
             "m=$(/bin/sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
             "echo \"SIGPIPE ignored: $(( 0x$m >> 12 & 1 ))\"");
  Lines lines;
  const UpdateOutcome outcome = run(lines);
  std::signal(SIGPIPE, previous);
  EXPECT_TRUE(outcome.success) << outcome.message;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "SIGPIPE ignored: 0");
}

// A step that waits for the test's go between two lines, noting what it wrote and its session.
constexpr const char* kWaitingUpdate = R"(echo "$*" >> "$STUB_DIR/calls"
[ "$1" = update ] || exit 0
/bin/cut -d ' ' -f 6 /proc/$$/stat > "$STUB_DIR/session"
echo "first"
echo "wrote first" >> "$STUB_DIR/record"
while [ ! -e "$STUB_DIR/go" ]; do /bin/sleep 0.02; done
echo "second"
echo "wrote second" >> "$STUB_DIR/record"
echo end >> "$STUB_DIR/record")";

// The output is followed while the step runs, not read once it has ended.
TEST_F(SystemUpdateTest, EachLineArrivesWhileTheStepStillRuns) {
  stubs_.add("apt-get", "STUB_DIR='" + stubs_.dir().string() + "'\n" + kWaitingUpdate);
  std::mutex mutex;
  Lines lines;
  std::optional<UpdateOutcome> outcome;
  std::thread run([&] {
    auto done = run_system_update(
        [&](std::string line) {
          std::lock_guard lock(mutex);
          lines.push_back(std::move(line));
        },
        options_);
    std::lock_guard lock(mutex);
    outcome = std::move(done);
  });
  const auto seen = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!seen("first") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(seen("first"));
  EXPECT_FALSE(seen("second"));
  stubs_.write_file("go", "");
  run.join();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->success) << outcome->message;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ((Lines{lines.begin(), lines.begin() + 3}), (Lines{"$ apt-get update", "first", "second"}));
}

// The program ending without waiting for the update: the run lets the step it runs go on by itself
// and reports nothing; that step, in a session of its own and writing into a file, finishes with
// every line written, and no later step starts.
TEST_F(SystemUpdateTest, AProgramEndingLeavesTheRunningStepToFinishAlone) {
  stubs_.add("apt-get", "STUB_DIR='" + stubs_.dir().string() + "'\n" + kWaitingUpdate);
  std::stop_source ending;
  options_.process_ending = ending.get_token();
  Lines lines;
  std::optional<UpdateOutcome> outcome;
  std::thread run(
      [&] { outcome = run_system_update([&](std::string line) { lines.push_back(std::move(line)); }, options_); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (stubs_.read_file("record") != "wrote first\n" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(stubs_.read_file("record"), "wrote first\n");
  ending.request_stop();
  run.join();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->left_running);
  const auto session = stubs_.read_file("session");
  ASSERT_TRUE(session.has_value());
  EXPECT_NE(*session, std::to_string(::getsid(0)) + "\n") << "the step leads a session of its own";

  stubs_.write_file("go", "");
  const auto ended_by = std::chrono::steady_clock::now() + 10s;
  while (stubs_.read_file("record") != "wrote first\nwrote second\nend\n" &&
         std::chrono::steady_clock::now() < ended_by) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(stubs_.read_file("record"), "wrote first\nwrote second\nend\n");
  EXPECT_EQ(stubs_.read_file("calls"), "update\n") << "no later step starts";
}

TEST(UpdateLogTest, KeepsTheLast80EarlierLinesThenAppends) {
  const auto numbered = [](int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "l" + std::to_string(i) + "\n";
    return text;
  };
  struct Case {
    std::string log;
    std::string expected;
  };
  const Case cases[] = {
      {"", "new\n"},
      {std::string(kUpdateStartText), std::string(kUpdateStartText) + "new\n"},
      {numbered(1, 80), numbered(1, 80) + "new\n"},
      {numbered(1, 81), numbered(2, 81) + "new\n"},
      {numbered(1, 200), numbered(121, 200) + "new\n"},
      {"a\r\nb\n", "a\r\nb\nnew\n"},  // 80 lines or fewer: the text stays as it is
      {numbered(1, 80) + "last without feed", numbered(2, 80) + "last without feed\nnew\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(append_update_log_line(c.log, "new"), c.expected) << c.log.substr(0, 40);
  }
  std::string crlf;
  for (int i = 1; i <= 81; ++i) crlf += "l" + std::to_string(i) + "\r\n";
  EXPECT_EQ(append_update_log_line(crlf, "new"), numbered(2, 81) + "new\n") << "a CR before the LF goes";
}

// The handler with the real window: the modal opens at once, the lines and the outcome arrive
// through the event loop, and the tones and log lines follow the outcome.
class SystemUpdateHandlerTest : public SystemUpdateTest {
 protected:
  void SetUp() override {
    SystemUpdateTest::SetUp();
    harness_ = ui::testing::Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    channel_ = hardware::make_buzzer_channel();
  }

  bool finish() {
    for (int i = 0; i < 1000 && state_->update_running(); ++i) QTest::qWait(10);
    harness_->settle();
    return !state_->update_running();
  }

  std::vector<hardware::BuzzerPattern> tones() {
    std::vector<hardware::BuzzerPattern> out;
    while (auto tone = channel_.receiver.try_recv()) out.push_back(*tone);
    return out;
  }

  std::unique_ptr<ui::testing::Harness> harness_;
  ui::AppState* state_ = nullptr;
  hardware::BuzzerChannel channel_;
  JobRunner jobs_;
};

TEST_F(SystemUpdateHandlerTest, SuccessWithRebootFillsTheModalLineByLine) {
  core::log::Capture capture;
  stubs_.write_file("out_update", "Hit:1 bookworm\n");
  stubs_.write_file("reboot-required", "");
  state_->set_update_log(QStringLiteral("old text"));
  on_system_update(harness_->main().as_weak(), channel_.sender, jobs_, options_);
  EXPECT_TRUE(state_->update_modal_visible());
  EXPECT_TRUE(state_->update_running());
  EXPECT_EQ(state_->update_log(), QStringLiteral("System Update wird gestartet...\n\n"));
  ASSERT_TRUE(finish());
  EXPECT_EQ(
      state_->update_log(),
      QStringLiteral("System Update wird gestartet...\n\n$ apt-get update\nHit:1 bookworm\n\n$ apt-get upgrade -y\n"
                     "\n$ apt-get autoremove -y\n\n⚠ Neustart erforderlich\n\n✓ Update erfolgreich abgeschlossen!"));
  EXPECT_TRUE(state_->update_reboot_required());
  EXPECT_FALSE(state_->update_failed());
  EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Success});
  const auto info = capture.messages(core::log::Level::info, "velko_time_terminal_client::callbacks");
  EXPECT_EQ(info, (Lines{"Starting system update - showing modal", "Setting modal visible",
                         "Modal should now be visible", "Running apt-get update...", "Running apt-get upgrade...",
                         "Running apt-get autoremove...", "System update completed, reboot_required: true"}));
}

TEST_F(SystemUpdateHandlerTest, FailureEndsTheLogWithTheErrorAndNeverOffersAnEarlierRestart) {
  core::log::Capture capture;
  stubs_.write_file("fail_update", "");
  stubs_.write_file("out_update", "E: no network\n");
  // Left from an earlier run that needed a restart and one that failed.
  state_->set_update_reboot_required(true);
  state_->set_update_failed(true);
  on_system_update(harness_->main().as_weak(), channel_.sender, jobs_, options_);
  EXPECT_FALSE(state_->update_reboot_required()) << "a new update starts without the old restart";
  EXPECT_FALSE(state_->update_failed()) << "nor with the old failure";
  ASSERT_TRUE(finish());
  EXPECT_TRUE(state_->update_failed());
  EXPECT_EQ(
      state_->update_log(),
      QStringLiteral(
          "System Update wird gestartet...\n\n$ apt-get update\nE: no network\n\n✗ Fehler: apt-get update failed"));
  EXPECT_FALSE(state_->update_reboot_required()) << "a failure offers no restart";
  EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Error});
  EXPECT_EQ(capture.messages(core::log::Level::error, "velko_time_terminal_client::callbacks"),
            Lines{"System update failed: apt-get update failed"});
}

TEST_F(SystemUpdateHandlerTest, LongOutputKeepsTheModalLogAt81LinesPlusTheOutcome) {
  std::string output;
  for (int i = 0; i < 500; ++i) output += "pkg " + std::to_string(i) + "\n";
  stubs_.write_file("out_upgrade", output);
  on_system_update(harness_->main().as_weak(), channel_.sender, jobs_, options_);
  ASSERT_TRUE(finish());
  const QStringList lines = state_->update_log().split(QLatin1Char('\n'));
  // 81 kept lines, then the empty line and the outcome line.
  ASSERT_EQ(lines.size(), 83);
  EXPECT_EQ(lines.last(), QStringLiteral("✓ Update erfolgreich abgeschlossen!"));
  EXPECT_EQ(lines[lines.size() - 2], QString());
  EXPECT_EQ(lines[lines.size() - 3], QStringLiteral("$ apt-get autoremove -y"));
  EXPECT_EQ(lines[lines.size() - 5], QStringLiteral("pkg 499"));
  EXPECT_EQ(lines[0], QStringLiteral("pkg 421"));
  EXPECT_FALSE(state_->update_log().contains(QStringLiteral("System Update wird gestartet")));
}

TEST_F(SystemUpdateHandlerTest, TheUpdateRunsOnWhenTheWindowIsGone) {
  core::log::Capture capture;
  const ui::WeakWindow window = harness_->main().as_weak();
  harness_.reset();
  on_system_update(window, channel_.sender, jobs_, options_);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!capture.contains("System update completed") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(capture.contains("Failed to upgrade ui_weak"));
  EXPECT_TRUE(capture.contains("System update completed, reboot_required: false"));
  EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Success});
}

}  // namespace
}  // namespace callbacks
