// The whole program with peers that hang: closing the window while a card or a PIN waits on a
// silent server, while nmcli or the key registration's ssh hang, or while the simulated touch screen
// waits, ends the program at once with the shutdown line last and nothing reported by the stopped
// jobs; a terminating signal or SIGKILL leaves no command it waited for behind, nor the support
// tunnel's ssh. A system update's running package manager, alone, finishes however the program
// ends. Runs the terminal built with simulated devices (the buzzer on a PWM tree), driven by touches
// on its real window.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth/pin_hash.h"
#include "e2e/admin_hold.h"
#include "e2e/running_program.h"
#include "e2e/sandbox.h"
#include "pwm/pwm_tree.h"
#include "support/fake_server/fake_server.h"
#include "support/fake_server/sample_company.h"
#include "support/process/process_state.h"
#include "x11/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kShutdown = "INFO velko_time_terminal_client: Time Terminal shutting down...";
const std::string kAdminPin = "135790";

class Stop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto conflict = e2e::host_conflict()) GTEST_SKIP() << *conflict;
    // A parametrised test's name holds a "/", which no directory name may.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    sandbox_ = std::make_unique<e2e::Sandbox>(name);
    // The server answers everything but the identification of a card, which it never answers.
    server_.set_handler([handler = company_.handler()](const fake_server::RecordedRequest& request) {
      if (request.path.ends_with("/identify")) return fake_server::Reply::stall();
      return handler(request);
    });
    const fs::path keys = sandbox_->root() / "keys";
    fs::create_directories(keys);
    std::ofstream(keys / "support_key") << "PRIVATE";
    std::ofstream(keys / "support_key.pub") << "ssh-ed25519 KEY\n";
    std::ofstream(keys / "registration_key") << "REGISTRATION";
    sandbox_->write_config(
        "[terminal]\nid = \"terminal-01\"\nname = \"Eingang\"\ncompany = \"Beispiel GmbH\"\n"
        "identifier_salt = \"e2e-salt-0123456789-0123456789-abcd\"\n[api]\nbase_url = \"" +
        server_.base_url() +
        "\"\napi_key = \"dev-key\"\ntimeout_seconds = 30\n[hardware]\n[auth]\nfingerprint_enabled = false\n"
        "admin_pin_hash = \"" +
        auth::hash_pin(kAdminPin) +
        "\"\n[ui]\n[support]\nenabled = true\nvps_host = \"vps.example.com\"\nvps_user = \"tunnel\"\n"
        "ssh_key_path = \"" +
        (keys / "support_key").string() + "\"\nregistration_key_path = \"" + (keys / "registration_key").string() +
        "\"\n");
    pwm_.add_channel(0, 0);
    auto display = x11_testing::VirtualDisplay::start();
    ASSERT_TRUE(display.ok()) << display.error().plain();
    display_.emplace(std::move(*display));
  }

  void TearDown() override {
    server_.release_stalled();
    if (!sandbox_) return;
    // A stub that outlived a failed check must not outlive the test.
    for (const auto& command : {"nmcli", "systemctl", "ssh", "apt-get"}) {
      for (const pid_t pid : pids(command)) {
        if (!process_state::ended(pid)) (void)::kill(pid, SIGKILL);
      }
    }
  }

  // `extra`: more of the environment ("NAME=value").
  e2e::RunningProgram start(std::vector<std::string> extra = {}) {
    auto started = e2e::RunningProgram::start(e2e::simulated_devices_path(), {},
                                              sandbox_->board_environment(display_->name(), pwm_.root(), extra),
                                              sandbox_->work().string());
    EXPECT_TRUE(started.ok());
    return std::move(started).value();
  }

  fs::path file(const std::string& name) const { return sandbox_->root() / name; }
  void touch(const std::string& command) const { std::ofstream(file("touches"), std::ios::app) << command << "\n"; }

  // Holds the clock, types the admin PIN on the login keypad and opens the admin tab `tab`.
  void open_admin_tab(int tab) const {
    touch(e2e::kOpenAdminLogin);
    for (const char digit : kAdminPin) touch("tap keypad_key_" + std::to_string(digit == '0' ? 10 : digit - '1'));
    touch("tap keypad_key_11");
    touch("tap admin_tab_button_" + std::to_string(tab));
  }

  // A stub that notes its pid and then, as the same process, hangs (after `before`, if any); with
  // `only_with`, only a call with that argument hangs, the others exit 0 at once.
  void hanging_stub(const std::string& command, const std::string& before = "",
                    const std::string& only_with = "") const {
    const std::string hang = "echo $$ >> '" + file(command + ".pids").string() + "'\n" + before + "exec /bin/sleep 600";
    if (only_with.empty()) {
      sandbox_->stub(command, hang);
    } else {
      sandbox_->stub(command,
                     "for a in \"$@\"; do if [ \"$a\" = '" + only_with + "' ]; then\n" + hang + "\nfi; done\nexit 0");
    }
  }

  std::vector<pid_t> pids(const std::string& command) const {
    std::ifstream in(file(command + ".pids"));
    std::vector<pid_t> found;
    for (long pid = 0; in >> pid;) found.push_back(static_cast<pid_t>(pid));
    return found;
  }

  bool wait_for_pid(const std::string& command, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pids(command).empty()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Closes the window and checks the end: within 2 s, status 0, the shutdown line the last one.
  void close_and_expect_prompt_exit(e2e::RunningProgram& program) {
    // The window is up before the clock starts: finding it is no part of the program's exit.
    const auto shown_by = std::chrono::steady_clock::now() + 5s;
    while (!display_->window_shown("Time Terminal") && std::chrono::steady_clock::now() < shown_by) {
      std::this_thread::sleep_for(10ms);
    }
    const auto closing = std::chrono::steady_clock::now();
    ASSERT_TRUE(display_->close_window("Time Terminal", 5s)) << e2e::dump(program);
    const auto ended = program.wait(10s);
    const auto took = std::chrono::steady_clock::now() - closing;
    ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
    const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    RecordProperty("close_to_exit_ms", static_cast<int>(took_ms));
    EXPECT_LT(took, 2s) << took_ms << " ms\n" << e2e::dump(program);
    EXPECT_EQ(ended->exit_code, 0) << e2e::dump(program);
    ASSERT_FALSE(program.lines().empty());
    EXPECT_EQ(program.lines().back(), kShutdown) << e2e::dump(program);
  }

  // Whether the buzzer played anything since the last call: every tone first writes the duty cycle,
  // over the mark this leaves.
  bool tone_since_mark() const { return pwm_.read_channel(0, "duty_cycle") != "mark"; }
  void mark_tones() const { std::ofstream(pwm_.chip_dir(0) / "pwm0" / "duty_cycle", std::ios::trunc) << "mark"; }

  std::unique_ptr<e2e::Sandbox> sandbox_;
  pwm_testing::PwmTree pwm_;
  fake_server::SampleCompany company_{"dev-key"};
  fake_server::FakeServer server_;
  std::optional<x11_testing::VirtualDisplay> display_;
};

TEST_F(Stop, ClosingTheWindowWhileACardWaitsOnASilentServerEndsAtOnce) {
  auto program = start();
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(program);
  std::ofstream(file("cards"), std::ios::app) << "place 04A1B2C3\n";
  ASSERT_TRUE(program.wait_for_line("Processing NFC event", 10s)) << e2e::dump(program);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto identify_sent = [&] {
    for (const auto& request : server_.requests()) {
      if (request.path.ends_with("/identify")) return true;
    }
    return false;
  };
  while (!identify_sent() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(identify_sent());
  close_and_expect_prompt_exit(program);
}

struct HungCommand {
  std::string name;
  std::string command;
  std::string only_with;  // the argument of the call that hangs; empty: every call
  int tab;
  std::vector<std::string> touches;
};

void PrintTo(const HungCommand& hung, std::ostream* out) {
  *out << hung.name;
}

class ClosingTheWindowWhileACommandHangs : public Stop, public ::testing::WithParamInterface<HungCommand> {};

TEST_P(ClosingTheWindowWhileACommandHangs, EndsAtOnceAndEndsIt) {
  const HungCommand& c = GetParam();
  hanging_stub(c.command, "", c.only_with);
  auto program = start();
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(program);
  open_admin_tab(c.tab);
  for (const auto& t : c.touches) touch(t);
  ASSERT_TRUE(wait_for_pid(c.command, 30s)) << e2e::dump(program);
  close_and_expect_prompt_exit(program);
  for (const pid_t pid : pids(c.command)) EXPECT_TRUE(process_state::ended_within(pid, 2s)) << pid;
  // The stopped job says nothing, not even why its command failed.
  EXPECT_FALSE(program.line_with("Failed to run")) << e2e::dump(program);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ClosingTheWindowWhileACommandHangs,
    ::testing::Values(
        HungCommand{"nmcli_rescan", "nmcli", "rescan", 1, {"tap configure_wifi_button"}},
        HungCommand{"nmcli_list", "nmcli", "list", 1, {"tap configure_wifi_button"}},
        HungCommand{"registration_ssh", "ssh", "", 4, {"tap support_register_button", "tap confirm_dialog_confirm"}}),
    [](const ::testing::TestParamInfo<HungCommand>& hung) { return hung.param.name; });

// A PIN whose identification the server never answers, and the window closed: the request is
// aborted and nothing follows. It is no network failure, so there is no offline attempt, although
// the PIN is in the cache (the sync ran): no log line, no tone.
TEST_F(Stop, ClosingTheWindowWhileAPinWaitsOnASilentServerReportsNothing) {
  auto program = start();
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(program);
  ASSERT_TRUE(program.wait_for_line("Sync complete:", 10s)) << e2e::dump(program);
  touch("tap idle_pin_tile");
  for (const int key : {0, 1, 2, 3}) touch("tap keypad_key_" + std::to_string(key));  // 1234, Anna's PIN
  touch("tap keypad_key_11");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  auto identify_sent = [&] {
    for (const auto& request : server_.requests()) {
      if (request.path.ends_with("/identify")) return true;
    }
    return false;
  };
  while (!identify_sent() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(identify_sent()) << e2e::dump(program);
  // The keypad's clicks are over by now.
  std::this_thread::sleep_for(300ms);
  mark_tones();
  close_and_expect_prompt_exit(program);
  EXPECT_FALSE(program.line_with("PIN auth")) << e2e::dump(program);
  EXPECT_FALSE(program.line_with("pin authentication")) << e2e::dump(program);
  EXPECT_FALSE(tone_since_mark()) << "duty cycle " << pwm_.read_channel(0, "duty_cycle");
}

// The simulated touch screen waits for an item that is not shown, or keeps a finger down: closing
// the window ends the program at once all the same.
class ClosingTheWindowWhileATouchWaits : public Stop, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClosingTheWindowWhileATouchWaits, EndsAtOnce) {
  auto program = start();
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(program);
  touch(GetParam());
  // Read and under way: looking for its item (well within the bound on that), or the finger down.
  std::this_thread::sleep_for(500ms);
  close_and_expect_prompt_exit(program);
  EXPECT_FALSE(program.line_with("did not stop")) << e2e::dump(program);
}

INSTANTIATE_TEST_SUITE_P(Touches, ClosingTheWindowWhileATouchWaits,
                         ::testing::Values("tap no_such_item", "hold idle_pin_tile 60000"),
                         [](const ::testing::TestParamInfo<const char*>& touch) {
                           return std::string(touch.param).substr(0, std::string(touch.param).find(' '));
                         });

// A terminating signal, or SIGKILL, while the WiFi list and a reboot's systemctl hang: both
// commands end with the program, which ends by the signal as it would without them.
class StopBySignal : public Stop, public ::testing::WithParamInterface<int> {};

TEST_P(StopBySignal, NoCommandTheProgramWaitsForOutlivesIt) {
  const int signal = GetParam();
  hanging_stub("nmcli", "", "list");
  hanging_stub("systemctl");
  auto program = start();
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(program);
  open_admin_tab(4);
  touch("tap restart_button");
  touch("tap confirm_dialog_confirm");
  ASSERT_TRUE(wait_for_pid("systemctl", 30s)) << e2e::dump(program);
  touch("tap admin_tab_button_1");
  touch("tap configure_wifi_button");
  ASSERT_TRUE(wait_for_pid("nmcli", 30s)) << e2e::dump(program);
  const std::vector<pid_t> hung = {pids("systemctl").at(0), pids("nmcli").at(0)};

  ASSERT_TRUE(program.kill(signal));
  const auto ended = program.wait(10s);
  ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
  EXPECT_EQ(ended->signal, signal) << e2e::dump(program);
  EXPECT_FALSE(program.line_with("Time Terminal shutting down...")) << e2e::dump(program);
  for (const pid_t pid : hung) EXPECT_TRUE(process_state::ended_within(pid, 2s)) << pid << " outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

// A terminating signal the moment a command runs: the command (a reboot's systemctl) starts a child
// of its own and then sends SIGTERM to the program itself. The handler ends the command's whole
// group, wherever the thread that started it stands; also with that thread held at each step of
// the start, as a loaded machine may hold it.
class ASignalTheMomentACommandRuns : public Stop, public ::testing::WithParamInterface<int> {};

TEST_P(ASignalTheMomentACommandRuns, LeavesNothingOfItBehind) {
  const std::string pid_file = file("systemctl.pids").string();
  sandbox_->stub("systemctl", "/bin/sleep 600 &\necho $! >> '" + pid_file + "'\necho $$ >> '" + pid_file +
                                  "'\nkill -TERM $PPID\nwait");
  auto program = start({"SIM_SPAWN_PAUSE_MS=" + std::to_string(GetParam())});
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(program);
  open_admin_tab(4);
  touch("tap restart_button");
  touch("tap confirm_dialog_confirm");
  // The program's end before its outputs': a child of the command left behind holds them open.
  const auto gone_by = std::chrono::steady_clock::now() + 40s;
  while (program.running() && std::chrono::steady_clock::now() < gone_by) std::this_thread::sleep_for(20ms);
  const std::vector<pid_t> started = pids("systemctl");
  ASSERT_EQ(started.size(), 2u) << "the command and its child\n" << e2e::dump(program);
  for (const pid_t pid : started) {
    if (process_state::ended_within(pid, 2s)) continue;
    ADD_FAILURE() << pid << " outlived the program";
    (void)::kill(pid, SIGKILL);
  }
  const auto ended = program.wait(10s);
  ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
  EXPECT_EQ(ended->signal, SIGTERM) << e2e::dump(program);
}

INSTANTIATE_TEST_SUITE_P(Starts, ASignalTheMomentACommandRuns, ::testing::Values(0, 200),
                         [](const ::testing::TestParamInfo<int>& pause) {
                           return pause.param == 0 ? std::string("not_held")
                                                   : "held_" + std::to_string(pause.param) + "ms_at_each_step";
                         });

TEST_F(Stop, NoTunnelOutlivesTheProgramWhateverSignalEndsIt) {
  hanging_stub("ssh", "printf 'Allocated port 40213 for remote forward to localhost:22\\n' >&2\n");
  for (const int signal : {SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    std::ofstream(file("touches"), std::ios::trunc).close();
    std::error_code ignored;
    fs::remove(file("ssh.pids"), ignored);
    auto program = start();
    ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(program);
    open_admin_tab(4);
    touch("tap AdminSupportStartButton");
    touch("tap confirm_dialog_confirm");
    ASSERT_TRUE(program.wait_for_line("SSH tunnel allocated port: 40213", 30s)) << e2e::dump(program);
    const std::vector<pid_t> tunnel = pids("ssh");
    ASSERT_EQ(tunnel.size(), 1u);
    ASSERT_EQ(::getsid(tunnel[0]), tunnel[0]) << "the tunnel leads its own session";

    ASSERT_TRUE(program.kill(signal));
    const auto ended = program.wait(10s);
    ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
    EXPECT_EQ(ended->signal, signal) << e2e::dump(program);
    EXPECT_TRUE(process_state::ended_within(tunnel[0], 2s)) << "ssh " << tunnel[0] << " outlived the program";
  }
}

// A system update whose package manager is under way when the program ends, each way a program can
// end. A package manager killed in the middle of an upgrade leaves the system half-upgraded, so the
// running step finishes whatever becomes of the program: the stand-in waits for the test's go, which
// comes once the program has ended (or, for a window close, while the program waits for it), then
// writes five lines, noting each one written, and notes its end. The later steps never start once
// the program has gone; a window close waits for the whole update, which then sounds and logs its
// outcome.
enum class Ending { term, interrupt, hang_up_group, kill, display_gone, window_closed };

struct UpdateEnding {
  Ending ending;
  const char* name;
};

void PrintTo(const UpdateEnding& ending, std::ostream* out) {
  *out << ending.name;
}

class AnUpdateUnderWayWhenTheProgramEnds : public Stop, public ::testing::WithParamInterface<UpdateEnding> {
 protected:
  void SetUp() override {
    Stop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string root = sandbox_->root().string();
    sandbox_->stub("sh", "exec /bin/sh \"$@\"");
    sandbox_->stub("apt-get",
                   "[ \"$1\" = update ] || exit 0\n"
                   "echo $$ >> '" +
                       root +
                       "/apt-get.pids'\n"
                       "while [ ! -e '" +
                       root +
                       "/go' ]; do /bin/sleep 0.05; done\n"
                       "for n in 1 2 3 4 5; do\n"
                       "  echo \"Get:$n http://deb.debian.org/debian bookworm/main package-$n\"\n"
                       "  echo \"wrote $n\" >> '" +
                       root +
                       "/apt-get.record'\n"
                       "done\n"
                       "echo end >> '" +
                       root + "/apt-get.record'\n");
  }

  void go() const { std::ofstream(file("go")).close(); }

  std::string record() const {
    std::ifstream in(file("apt-get.record"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The record once it holds the end, or as it stands after `timeout`.
  std::string record_once_ended(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (record().find("end\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    return record();
  }

  std::vector<std::string> apt_calls() const {
    std::vector<std::string> calls;
    for (const std::string& call : sandbox_->calls()) {
      if (call.rfind("apt-get", 0) == 0) calls.push_back(call);
    }
    return calls;
  }
};

const char* const kWholeRecord = "wrote 1\nwrote 2\nwrote 3\nwrote 4\nwrote 5\nend\n";

TEST_P(AnUpdateUnderWayWhenTheProgramEnds, FinishesItsRunningStep) {
  const Ending ending = GetParam().ending;
  auto program = start();
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(program);
  open_admin_tab(4);
  touch("tap start_update_button");
  ASSERT_TRUE(wait_for_pid("apt-get", 30s)) << e2e::dump(program);
  const pid_t apt_get = pids("apt-get").at(0);
  EXPECT_NE(::getsid(apt_get), ::getsid(program.pid())) << "the step leads a session of its own";

  const auto ending_at = std::chrono::steady_clock::now();
  switch (ending) {
    case Ending::term:
      ASSERT_TRUE(program.kill(SIGTERM));
      break;
    case Ending::interrupt:
      ASSERT_TRUE(program.kill(SIGINT));
      break;
    case Ending::hang_up_group:
      // As a shell's job control or a closed terminal does: the program's whole process group.
      ASSERT_EQ(::kill(-program.pid(), SIGHUP), 0) << std::strerror(errno);
      break;
    case Ending::kill:
      ASSERT_TRUE(program.kill(SIGKILL));
      break;
    case Ending::display_gone:
      ASSERT_TRUE(display_->signal_server(SIGTERM));
      break;
    case Ending::window_closed:
      ASSERT_TRUE(display_->close_window("Time Terminal", 5s)) << e2e::dump(program);
      break;
  }

  if (ending == Ending::window_closed) {
    // The window close waits for the update.
    ASSERT_TRUE(program.wait_for_line("Time Terminal shutting down...", 10s)) << e2e::dump(program);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(program.running()) << e2e::dump(program);
    go();
    ASSERT_TRUE(program.wait_for_line("System update completed, reboot_required: false", 20s)) << e2e::dump(program);
    const auto ended = program.wait(10s);
    ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
    EXPECT_EQ(ended->exit_code, 0) << e2e::dump(program);
    EXPECT_EQ(record(), kWholeRecord);
    EXPECT_EQ(apt_calls(), (std::vector<std::string>{"apt-get update", "apt-get upgrade -y", "apt-get autoremove -y"}));
    return;
  }

  const auto ended = program.wait(10s);
  const auto took = std::chrono::steady_clock::now() - ending_at;
  ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
  const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  RecordProperty("end_ms", static_cast<int>(took_ms));
  // A signal ends the program at once; a lost display within the deadline of its stop.
  EXPECT_LT(took, ending == Ending::display_gone ? 5s : 2s) << took_ms << " ms\n" << e2e::dump(program);
  if (ending == Ending::display_gone) {
    EXPECT_EQ(ended->exit_code, 1) << e2e::dump(program);
    EXPECT_TRUE(program.line_with("Leaving apt-get update to finish by itself as the terminal ends"))
        << e2e::dump(program);
  } else {
    const int signal = ending == Ending::term        ? SIGTERM
                       : ending == Ending::interrupt ? SIGINT
                       : ending == Ending::kill      ? SIGKILL
                                                     : SIGHUP;
    EXPECT_EQ(ended->signal, signal) << e2e::dump(program);
  }
  ASSERT_FALSE(process_state::ended(apt_get)) << "the running step ended with the program";

  go();
  EXPECT_EQ(record_once_ended(10s), kWholeRecord);
  EXPECT_TRUE(process_state::ended_within(apt_get, 10s));
  // Nothing more starts once the program has gone.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(apt_calls(), std::vector<std::string>{"apt-get update"});
}

INSTANTIATE_TEST_SUITE_P(
    Endings, AnUpdateUnderWayWhenTheProgramEnds,
    ::testing::Values(UpdateEnding{Ending::term, "sigterm"}, UpdateEnding{Ending::interrupt, "sigint"},
                      UpdateEnding{Ending::hang_up_group, "sighup_to_the_group"}, UpdateEnding{Ending::kill, "sigkill"},
                      UpdateEnding{Ending::display_gone, "display_gone"},
                      UpdateEnding{Ending::window_closed, "window_closed"}),
    [](const ::testing::TestParamInfo<UpdateEnding>& ending) { return std::string(ending.param.name); });

}  // namespace
