// Remote support against stub ssh and ssh-keygen that are the whole PATH: the exact commands and
// input, what the card's properties go through, the error lines, and that no ssh is ever left
// running or unreaped.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "callbacks/support_key.h"
#include "callbacks/support_tunnel.h"
#include "core/logging.h"
#include "core/subprocess.h"
#include "support/process/process_state.h"
#include "support/stubs/command_stubs.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"

namespace callbacks {
namespace {

namespace fs = std::filesystem;

// Waits up to five seconds while running the Qt event loop. The jobs' results reach the window's
// state through that loop, so a plain sleep would block the very change being waited for. Returns
// false when the time runs out.
bool wait_until(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, 5000);
}

// A file that does not exist reads as an empty string. Tests can therefore poll a stub's file
// before the stub has written it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pids the stub recorded, one per line.
std::vector<pid_t> pids_in(const fs::path& path) {
  std::vector<pid_t> pids;
  std::istringstream in(read_file(path));
  // Stops at the first thing that is not a number, so an empty or missing file gives an empty
  // list.
  for (long pid = 0; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

// A reaped process is gone; a zombie (ended, not reaped) still answers signal 0.
bool process_exists(pid_t pid) {
  // Signal 0 delivers nothing and only checks the pid. Any error other than ESRCH, such as a lack
  // of permission, still means that a process is there.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Joins the stub commands, a running UI harness and a log sink of its own. The tests call the
// confirmed-action functions, let jobs run the stubs, and then read the outcome from the UI state,
// the tone channel, the log text and the files the stubs wrote. The support states they check are
// 0 for off, 1 for connecting, 2 for connected and 3 for failed.
class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = ui::testing::Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    window_ = harness_->main().as_weak();
    // The _mt sink takes a lock, which is needed because job threads log into the same stream.
    log_sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    core::log::module("callbacks")->sinks().push_back(log_sink_);
    home_ = stubs_.dir() / "home";
    fs::create_directories(home_);
    // The temporary stream closes at the end of the statement, so the key is on disk before
    // anything looks for it.
    std::ofstream(home_ / "registration_key") << "REGISTRATION";
    settings_.terminal.id = "T-01";
    config::SupportSettings support;
    support.enabled = true;
    support.vps_host = "vps.example.com";
    support.vps_port = 2222;
    support.vps_user = "tunnel";
    // Neither "keys" nor "deep" exists yet; the registration has to create both, and a test checks
    // their modes.
    support.ssh_key_path = (home_ / "keys" / "deep" / "support_key").string();
    support.registration_key_path = (home_ / "registration_key").string();
    settings_.support = support;
  }

  void TearDown() override {
    // The order matters. Ending the tunnel first lets the job watching it finish, stop_all() then
    // ends the remaining jobs, and only after that is the sink taken out. The module's logger
    // outlives the fixture, and a sink left in it would write to a destroyed stream.
    stop_support_tunnel(*slot_);
    jobs_->stop_all();
    auto& sinks = core::log::module("callbacks")->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), log_sink_), sinks.end());
  }

  // One entry per argument, with empty arguments kept as empty strings. A command that never ran
  // gives an empty list, which is how the tests show that nothing was started.
  std::vector<std::string> argv_of(const std::string& name) {
    std::vector<std::string> args;
    std::istringstream in(stubs_.argv_of(name));
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

  // Drains without waiting. Tests that loop over cases also call it just to throw away tones left
  // from the case before.
  std::vector<hardware::BuzzerPattern> tones() {
    std::vector<hardware::BuzzerPattern> played;
    while (auto tone = buzzer_.receiver.try_recv()) played.push_back(*tone);
    return played;
  }

  // Returns while the attempt is still going on; the outcome has to be awaited through state_ with
  // wait_until().
  void start() { start_support_confirmed(buzzer_.sender, settings_, window_, slot_, *jobs_); }
  void stop() { stop_support_confirmed(buzzer_.sender, window_, *slot_); }
  void register_key() { register_support_key_confirmed(buzzer_.sender, settings_, window_, *jobs_); }
  std::string key_path() const { return settings_.support->ssh_key_path; }

  // A tunnel ssh that notes its pid, writes `stderr_text` and then stays until killed.
  void tunnel_ssh(const std::string& stderr_text) {
    // exec keeps the shell's pid, so the pid noted is that of the process that stays. It is
    // written before the error output, so once a test sees the effect of that output the pid file
    // is complete. The sleep has an absolute path because PATH holds only stubs.
    stubs_.add("ssh", "echo $$ >> '" + (stubs_.dir() / "ssh.pids").string() + "'\nprintf '" + stderr_text +
                          "' >&2\nexec /bin/sleep 600");
  }

  stubs::CommandStubs stubs_;
  fs::path home_;
  config::Settings settings_;
  // Shared, because a start hands the slot to work that goes on after the call has returned, while
  // a stop only borrows it.
  std::shared_ptr<callbacks::SupportTunnelSlot> slot_ = std::make_shared<callbacks::SupportTunnelSlot>();
  std::shared_ptr<JobRunner> jobs_ = std::make_shared<JobRunner>();
  std::unique_ptr<ui::testing::Harness> harness_;
  ui::AppState* state_ = nullptr;
  ui::WeakWindow window_;
  hardware::BuzzerChannel buzzer_ = hardware::make_buzzer_channel();
  // The sink keeps a reference to this stream. Declared before the sink, it is destroyed after it.
  std::ostringstream log_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> log_sink_;
};

// --- Key registration --------------------------------------------------------------------------

TEST_F(SupportTest, RegistrationGeneratesTheKeyAndSendsIdAndPublicKey) {
  // "$4" is the key path: the arguments begin with -t, ed25519, -f and then the path. The blanks
  // and line feeds around the public key are there to be trimmed.
  stubs_.add("ssh-keygen",
             "printf 'PRIVATE' > \"$4\"\nprintf '  ssh-ed25519 AAAAC3Nz terminal-T-01\\n\\n' > \"$4.pub\"");
  // Reads its input up to the end before answering, so the file holds exactly what was sent.
  stubs_.add("ssh", "/bin/cat > '" + (stubs_.dir() / "ssh.stdin").string() + "'\nprintf 'stored\\n'\nexit 0");
  state_->set_support_message(QStringLiteral("old"));
  register_key();
  EXPECT_TRUE(state_->support_registering());
  // Checked before any event runs: the old message is cleared by the call itself, not by the job.
  EXPECT_EQ(state_->support_message(), QString());
  ASSERT_TRUE(wait_until([&] { return !state_->support_registering(); }));

  EXPECT_TRUE(state_->support_key_registered());
  EXPECT_EQ(state_->support_message(), QString());
  EXPECT_EQ(argv_of("ssh-keygen"),
            (std::vector<std::string>{"-t", "ed25519", "-f", key_path(), "-N", "", "-C", "terminal-T-01"}));
  // This connection uses the registration key. The newly made key is only sent as text here; it is
  // the tunnel that logs in with it.
  EXPECT_EQ(argv_of("ssh"), (std::vector<std::string>{"-T", "-i", (home_ / "registration_key").string(), "-o",
                                                      "StrictHostKeyChecking=accept-new", "-o", "BatchMode=yes", "-o",
                                                      "ConnectTimeout=10", "-p", "2222", "tunnel@vps.example.com"}));
  // Terminal id, one blank and the trimmed public key, with no line feed at the end.
  EXPECT_EQ(read_file(stubs_.dir() / "ssh.stdin"), "T-01 ssh-ed25519 AAAAC3Nz terminal-T-01");
  EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Success});
  // The directories made for the key are the owner's alone.
  for (const fs::path& dir : {home_ / "keys", home_ / "keys" / "deep"}) {
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    // The mask drops the file type from st_mode and leaves the permission bits; 0700 gives nothing
    // to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
  EXPECT_NE(log_.str().find("Registration stdout: stored"), std::string::npos);
  // The line stands also when ssh wrote nothing to its error output.
  EXPECT_NE(log_.str().find("Registration stderr: \n"), std::string::npos) << log_.str();
  // Stands for the private key's content, which must not reach the log.
  EXPECT_EQ(log_.str().find("PRIVATE"), std::string::npos);
}

TEST_F(SupportTest, RegistrationOutcomesFromSshStatusAndOutput) {
  fs::create_directories(fs::path(key_path()).parent_path());
  // With both halves of the key present the registration goes straight to ssh, so the outcomes
  // depend on the ssh stub alone.
  std::ofstream(key_path()) << "PRIVATE";
  std::ofstream(key_path() + ".pub") << "ssh-ed25519 KEY\n";
  struct Case {
    const char* what;
    std::string out, err;
    int status;
    bool registered;
    QString message;
  };
  // Status 0 is enough without output, and "OK" in the output is enough despite status 1.
  // Otherwise the error text picks the message, and a text without a known phrase is shown trimmed
  // after "Registration failed: ".
  const Case cases[] = {
      {"status 0", "", "", 0, true, {}},
      {"OK in the output", "all OK\n", "", 1, true, {}},
      {"permission", "", "user@h: Permission denied (publickey).\n", 255, false,
       QStringLiteral("Permission denied - check registration key")},
      {"refused", "", "connect to host h port 22: Connection refused\n", 255, false,
       QStringLiteral("Connection refused - check VPS host")},
      {"no route", "", "connect: No route to host\n", 255, false, QStringLiteral("Network error - check connection")},
      {"unreachable", "", "connect: Network is unreachable\n", 255, false,
       QStringLiteral("Network error - check connection")},
      {"other", "", "  Host key verification failed.\n", 255, false,
       QStringLiteral("Registration failed: Host key verification failed.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken back for each case; otherwise the success of an earlier case would still be showing
    // when a later one fails.
    state_->set_support_key_registered(false);
    // The stub reads all its input first, so the outcome comes from its text and status and not
    // from a failed write.
    stubs_.add("ssh", "/bin/cat > /dev/null\nprintf '" + c.out + "'\nprintf '" + c.err + "' >&2\nexit " +
                          std::to_string(c.status));
    (void)tones();
    register_key();
    ASSERT_TRUE(wait_until([&] { return !state_->support_registering(); }));
    EXPECT_EQ(state_->support_key_registered(), c.registered);
    EXPECT_EQ(state_->support_message(), c.message);
    EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{c.registered ? hardware::BuzzerPattern::Success
                                                                         : hardware::BuzzerPattern::Error});
  }
  // An existing key is reused: ssh-keygen never ran.
  EXPECT_TRUE(argv_of("ssh-keygen").empty());
}

TEST_F(SupportTest, AnSshThatEndsBeforeReadingItsInputIsNoSignalToUs) {
  fs::create_directories(fs::path(key_path()).parent_path());
  std::ofstream(key_path()) << "PRIVATE";
  std::ofstream(key_path() + ".pub") << "ssh-ed25519 KEY\n";
  // Never reads its input, so our write may meet a closed pipe. By default that raises SIGPIPE and
  // would end the whole test program; instead the stub's own error text must still reach the card.
  stubs_.add("ssh", "printf 'Permission denied (publickey).\\n' >&2\nexit 255");
  register_key();
  ASSERT_TRUE(wait_until([&] { return !state_->support_registering(); }));
  EXPECT_EQ(state_->support_message(), QStringLiteral("Permission denied - check registration key"));

  // The write itself, once the reader is certainly gone, fails in place with EPIPE.
  core::Subprocess::Options options;
  options.stdin_pipe = true;
  // Resolves to the stub above, which exits at once. communicate() then sees it to its end, so the
  // write below cannot win a race against the exit.
  auto gone = core::Subprocess::spawn({"ssh"}, options);
  ASSERT_TRUE(gone.ok());
  (void)gone->communicate();
  // Cleared so that the EPIPE checked below can only come from this write.
  errno = 0;
  EXPECT_FALSE(gone->write_stdin("T-01 ssh-ed25519 KEY"));
  EXPECT_EQ(errno, EPIPE);
}

// An ssh that hangs (it and a child of its own note their pids) is ended at its deadline with its
// process group, and the card shows the failure; a stop ends it at once and shows nothing.
TEST_F(SupportTest, AHungRegistrationEndsAtItsDeadlineOrAtOnceOnAStop) {
  fs::create_directories(fs::path(key_path()).parent_path());
  std::ofstream(key_path()) << "PRIVATE";
  std::ofstream(key_path() + ".pub") << "ssh-ed25519 KEY\n";
  const fs::path pid_file = stubs_.dir() / "ssh.pids";
  // The helper's pid is noted first and the stub's own second, and the helper functions below
  // count on that order. wait keeps the shell alive as long as its child sleeps.
  stubs_.add("ssh",
             "/bin/sleep 600 & echo $! >> '" + pid_file.string() + "'\necho $$ >> '" + pid_file.string() + "'\nwait");
  // ssh itself is reaped by us; its orphaned child by whoever adopted it (a zombie until then).
  auto all_gone = [&] {
    // Requires both pids, so a file not fully written does not pass as "all gone". ssh itself is
    // checked at once and must already be reaped; only its orphaned child is given time.
    const std::vector<pid_t> pids = pids_in(pid_file);
    return pids.size() == 2 && !process_exists(pids[1]) && wait_until([&] { return process_state::ended(pids[0]); });
  };

  CommandDeadlines deadlines;
  // Short enough for a test, and it comes back in the message: "within 300 ms".
  deadlines.support_registration = std::chrono::milliseconds(300);
  register_support_key_confirmed(buzzer_.sender, settings_, window_, *jobs_, deadlines);
  EXPECT_TRUE(state_->support_registering());
  ASSERT_TRUE(wait_until([&] { return !state_->support_registering(); }));
  EXPECT_EQ(state_->support_message(), QStringLiteral("Registration failed: ssh did not finish within 300 ms"));
  EXPECT_FALSE(state_->support_key_registered());
  EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Error});
  EXPECT_TRUE(all_gone());

  // The stub appends to this file, so it is removed to make a count of two mean the second run.
  fs::remove(pid_file);
  register_key();
  // Stops only once both processes are known to be running, so the stop really meets a hanging
  // ssh.
  ASSERT_TRUE(wait_until([&] { return pids_in(pid_file).size() == 2; }));
  const auto stopping = std::chrono::steady_clock::now();
  jobs_->stop_all();
  // Far below the 600 seconds the stub would sleep: stop_all() has to end the command, not wait
  // for it.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2));
  EXPECT_TRUE(all_gone());
  // Runs the event loop for a moment, so a report queued by mistake would arrive before the
  // checks.
  QTest::qWait(50);
  EXPECT_TRUE(state_->support_registering()) << "a stopped registration reports nothing";
  EXPECT_TRUE(tones().empty());
}

TEST_F(SupportTest, RegistrationFailuresBeforeSsh) {
  struct Case {
    const char* what;
    // Changes the stubs just before the attempt. The ssh stub added ahead of the loop stays in
    // place until the last case removes it.
    std::function<void()> arrange;
    QString message;
  };
  const Case cases[] = {
      {"no ssh-keygen", [&] { stubs_.remove("ssh-keygen"); },
       QStringLiteral("ssh-keygen not found: No such file or directory")},
      {"ssh-keygen fails", [&] { stubs_.add("ssh-keygen", "printf 'bad key\\n' >&2\nexit 1"); },
       QStringLiteral("Key generation failed: bad key")},  // trimmed of its line feed
      {"no public key", [&] { stubs_.add("ssh-keygen", "printf 'PRIVATE' > \"$4\""); },
       QStringLiteral("Failed to read public key: No such file or directory")},
      {"no ssh",
       [&] {
         stubs_.add("ssh-keygen", "printf 'PRIVATE' > \"$4\"\nprintf 'ssh-ed25519 K\\n' > \"$4.pub\"");
         stubs_.remove("ssh");
       },
       QStringLiteral("SSH failed: No such file or directory")},
  };
  stubs_.add("ssh", "exit 0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a key on disk each case has to go through the key generation again; a key left from
    // an earlier case would be reused and hide the failure.
    fs::remove_all(home_ / "keys");
    c.arrange();
    register_key();
    ASSERT_TRUE(wait_until([&] { return !state_->support_registering(); }));
    // The system's text may carry the error number after it.
    EXPECT_TRUE(state_->support_message().startsWith(c.message)) << state_->support_message().toStdString();
    EXPECT_FALSE(state_->support_key_registered());
  }
}

TEST_F(SupportTest, RegistrationIsRefusedBeforeAnyCommandWhenTheSetUpIsWrong) {
  stubs_.add("ssh", "exit 0");
  // Both commands would succeed if they were called, so only the recorded arguments can show that
  // they were not.
  stubs_.add("ssh-keygen", "exit 0");
  struct Case {
    const char* what;
    std::function<void(config::SupportSettings&)> change;
    QString message;  // empty: the card is left as it was
  };
  // Host and user end up as one argument of ssh, where a leading "-" could be read as an option.
  // Such values are refused, and so are blanks and control characters inside them.
  const Case cases[] = {
      {"disabled", [](config::SupportSettings& s) { s.enabled = false; }, {}},
      {"no key path", [](config::SupportSettings& s) { s.registration_key_path.reset(); },
       QStringLiteral("Registration key not configured")},
      {"missing key", [&](config::SupportSettings& s) { s.registration_key_path = (home_ / "nope").string(); },
       QStringLiteral("Registration key not found")},
      {"option as host", [](config::SupportSettings& s) { s.vps_host = "-oProxyCommand=reboot"; },
       QStringLiteral("Invalid VPS host")},
      {"space in host", [](config::SupportSettings& s) { s.vps_host = "vps example"; },
       QStringLiteral("Invalid VPS host")},
      {"control in host", [](config::SupportSettings& s) { s.vps_host = "vps\n.example"; },
       QStringLiteral("Invalid VPS host")},
      {"option as user", [](config::SupportSettings& s) { s.vps_user = "-l"; }, QStringLiteral("Invalid VPS user")},
      {"tab in user", [](config::SupportSettings& s) { s.vps_user = "a\tb"; }, QStringLiteral("Invalid VPS user")},
  };
  // Every case starts from this copy, so exactly one setting is wrong at a time.
  const config::Settings original = settings_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_ = original;
    c.change(*settings_.support);
    // Both values are set to something a refusal would change. "disabled" must leave "before" and
    // true standing, while the other cases replace the message and set registering to false.
    state_->set_support_message(QStringLiteral("before"));
    state_->set_support_registering(true);
    register_key();
    // No waiting here: the refusal is decided within the call.
    EXPECT_EQ(state_->support_message(), c.message.isEmpty() ? QStringLiteral("before") : c.message);
    EXPECT_EQ(state_->support_registering(), c.message.isEmpty());
    EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Error});
  }
  // Lets any job come to its end first, so a command started late would still be found in the
  // records.
  jobs_->stop_all();
  EXPECT_TRUE(argv_of("ssh").empty());
  EXPECT_TRUE(argv_of("ssh-keygen").empty());
}

// --- Tunnel ------------------------------------------------------------------------------------

TEST_F(SupportTest, TunnelConnectsWithThePortAndStopKillsAndReaps) {
  // The first line is neither a port nor an error. It has to be logged and passed over, and the
  // second one makes the connection.
  tunnel_ssh("debug1: something\\nAllocated port 40213 for remote forward to localhost:22\\n");
  state_->set_support_message(QStringLiteral("old"));
  start();
  // Set by start() itself, before the event loop runs; state 2 comes later, from the job that
  // reads ssh's error output.
  EXPECT_EQ(state_->support_state(), 1);
  EXPECT_EQ(state_->support_message(), QString());
  EXPECT_EQ(state_->support_vps_host(), QStringLiteral("vps.example.com"));
  ASSERT_TRUE(wait_until([&] { return state_->support_state() == 2; }));
  EXPECT_EQ(state_->support_tunnel_port(), 40213);
  // Port 0 in the -R option leaves the choice to the server, which is why the port has to be read
  // from the "Allocated port" line. ExitOnForwardFailure makes ssh quit when the forward is
  // refused instead of staying connected without one.
  EXPECT_EQ(argv_of("ssh"),
            (std::vector<std::string>{"-R", "0:localhost:22", "-N", "-o", "StrictHostKeyChecking=accept-new", "-o",
                                      "ExitOnForwardFailure=yes", "-o", "ServerAliveInterval=30", "-i", key_path(),
                                      "-p", "2222", "tunnel@vps.example.com"}));
  EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Success});
  const std::vector<pid_t> pids = pids_in(stubs_.dir() / "ssh.pids");
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(process_exists(pids[0]));
  // Its own session: no controlling terminal to wait on.
  EXPECT_EQ(::getsid(pids[0]), pids[0]);
  EXPECT_NE(log_.str().find("SSH stderr: debug1: something"), std::string::npos);

  stop();
  // Checked without waiting: stop() returns only after the process has been killed and reaped.
  EXPECT_FALSE(process_exists(pids[0]));
  EXPECT_EQ(state_->support_state(), 0);
  EXPECT_EQ(state_->support_tunnel_port(), 0);
  EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Click});
  EXPECT_NE(log_.str().find("Killing SSH process"), std::string::npos);
  // The watching job ends with the tunnel and reports nothing over the stop.
  jobs_->stop_all();
  // Runs whatever the watching job may have queued, so the state checked next also covers a late
  // report.
  QCoreApplication::processEvents();
  EXPECT_EQ(state_->support_state(), 0);
}

// The program's end takes the tunnel along without a word: the shutdown line stays the last one.
TEST_F(SupportTest, AtTheProgramsEndTheTunnelIsKilledAndReapedSilently) {
  tunnel_ssh("Allocated port 40213 for remote forward to localhost:22\n");
  start();
  ASSERT_TRUE(wait_until([&] { return state_->support_state() == 2; }));
  const std::vector<pid_t> pids = pids_in(stubs_.dir() / "ssh.pids");
  ASSERT_EQ(pids.size(), 1u);
  // The whole text is compared afterwards, so a single extra line from the exit path would show.
  const std::string logged_before = log_.str();
  (void)tones();
  end_support_tunnel_at_exit(*slot_);
  EXPECT_FALSE(process_exists(pids[0])) << "killed and reaped";
  jobs_->stop_all();
  // Gives a report queued by the ending job the chance to show itself; state 2 below proves there
  // was none with an effect.
  QCoreApplication::processEvents();
  EXPECT_EQ(log_.str(), logged_before);
  EXPECT_TRUE(tones().empty());
  EXPECT_EQ(state_->support_state(), 2) << "nothing is shown over the end";
}

TEST_F(SupportTest, EachErrorLineEndsTheAttemptWithItsMessage) {
  // A line counts as an error by the phrase in it, not by its beginning. The last one looks like a
  // port line but has no number, and still ends the attempt with its own text.
  const std::string lines[] = {
      "tunnel@vps.example.com: Permission denied (publickey).",
      "ssh: connect to host vps.example.com port 2222: Connection refused",
      "ssh: connect to host vps.example.com port 2222: No route to host",
      "ssh: Could not resolve hostname vps.example.com: Name or service not known",
      "Allocated port xyz for remote forward: Permission denied",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // The stub appends its pid, so the file is removed to have exactly one entry per case.
    fs::remove(stubs_.dir() / "ssh.pids");
    tunnel_ssh("debug1: hello\\r\\n" + line + "\\n");
    (void)tones();
    start();
    ASSERT_TRUE(wait_until([&] { return state_->support_state() == 3; }));
    // The message is the complete line without its line end, and the harmless line before it
    // leaves no trace.
    EXPECT_EQ(state_->support_message(), QString::fromStdString(line));
    EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Error});
    const std::vector<pid_t> pids = pids_in(stubs_.dir() / "ssh.pids");
    ASSERT_EQ(pids.size(), 1u);
    // The failure may be shown a moment before the process is reaped, so this check polls. The
    // stub would sleep on by itself, so its end shows that the attempt killed it.
    EXPECT_TRUE(wait_until([&] { return !process_exists(pids[0]); }));
  }
}

TEST_F(SupportTest, OutputEndingWithoutAPortIsAFailedConnection) {
  // None of these gives a usable port or a known error phrase, so the attempt is decided only when
  // the output ends. "Network is unreachable" has a message of its own during registration but not
  // here.
  const std::string outputs[] = {
      "",                                                  // ends at once
      "connect: Network is unreachable\\n",                // not one of the error phrases
      "Allocated port abc for remote forward\\n",          // no number
      "Allocated port 99999999999 for remote forward\\n",  // no 32-bit number
      "bad \\377 byte\\nAllocated port 1 x\\n",            // not UTF-8: reading stops
  };
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    // The stub exits right after its output, which closes its error output and ends the reading.
    stubs_.add("ssh", "printf '" + output + "' >&2\nexit 255");
    (void)tones();
    start();
    ASSERT_TRUE(wait_until([&] { return state_->support_state() == 3; }));
    EXPECT_EQ(state_->support_message(), QStringLiteral("Connection failed"));
    EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Error});
  }
}

TEST_F(SupportTest, PortLineParsing) {
  struct Case {
    const char* line;
    std::optional<int> port;
  };
  // The words are split at blanks and tabs, and the third must be a whole number that fits an int,
  // with at most one sign. 2147483648 is one above the largest int and is refused, as is "12ab";
  // what follows the number does not matter. Zero and negative numbers are accepted as they are.
  const Case cases[] = {
      {"Allocated port 40213 for remote forward to localhost:22", 40213},
      {"  Allocated port\t +7 x", 7},
      {"Allocated port -5", -5},
      {"Allocated port 0", 0},
      {"Allocated port +-5", std::nullopt},
      {"Allocated port 12ab", std::nullopt},
      {"Allocated port", std::nullopt},
      {"Allocated port 2147483648", std::nullopt},
      {"x Allocated port 5", std::nullopt},  // the third word is "port"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const TunnelLine meaning = classify_tunnel_line(c.line);
    if (c.port) {
      ASSERT_TRUE(std::holds_alternative<TunnelPort>(meaning));
      EXPECT_EQ(std::get<TunnelPort>(meaning).port, *c.port);
    } else {
      // Asks only that the line is not a port; whether it counts as an error or as nothing is left
      // open.
      EXPECT_FALSE(std::holds_alternative<TunnelPort>(meaning));
    }
  }
  // The error phrases are case-sensitive: in small letters this one has no meaning at all.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(classify_tunnel_line("permission denied")));
}

TEST_F(SupportTest, ASecondStartLeavesExactlyOneTunnel) {
  tunnel_ssh("Allocated port 40213 for remote forward\\n");
  start();
  ASSERT_TRUE(wait_until([&] { return state_->support_state() == 2; }));
  // Replaces the command for the next start only. The first tunnel has already become the sleep
  // and runs on, and both pids land in the same file.
  tunnel_ssh("Allocated port 40999 for remote forward\\n");
  start();
  // The card goes back to connecting at once, so the state 2 awaited next can only be the new
  // tunnel's.
  EXPECT_EQ(state_->support_state(), 1);
  ASSERT_TRUE(wait_until([&] { return state_->support_state() == 2; }));
  EXPECT_EQ(state_->support_tunnel_port(), 40999);
  const std::vector<pid_t> pids = pids_in(stubs_.dir() / "ssh.pids");
  ASSERT_EQ(pids.size(), 2u);
  // The pids stand in the order of the starts: the first tunnel must be killed and reaped, not
  // merely dropped from the slot, and the second left running.
  EXPECT_FALSE(process_exists(pids[0]));
  EXPECT_TRUE(process_exists(pids[1]));
}

TEST_F(SupportTest, AStopAlsoEndsWhatSshStarted) {
  const std::string pids = (stubs_.dir() / "ssh.pids").string();
  // The helper notes its pid first and ssh second, and the port line comes last. When state 2 is
  // seen, both pids are therefore in the file.
  stubs_.add("ssh", "/bin/sleep 600 &\necho $! >> '" + pids + "'\necho $$ >> '" + pids +
                        "'\nprintf 'Allocated port 40213 x\\n' >&2\nexec /bin/sleep 600");
  start();
  ASSERT_TRUE(wait_until([&] { return state_->support_state() == 2; }));
  const std::vector<pid_t> started = pids_in(pids);
  ASSERT_EQ(started.size(), 2u);
  stop();
  // ssh is our own child and is already reaped when stop() returns.
  EXPECT_FALSE(process_exists(started[1]));
  // The helper is not our child; whoever adopts it reaps it.
  EXPECT_TRUE(wait_until([&] {
    // In this file the process state follows the command name in parentheses, so ") Z " marks a
    // zombie: the helper has ended and only waits for its adopter.
    std::ifstream stat("/proc/" + std::to_string(started[0]) + "/stat");
    std::string line;
    std::getline(stat, line);
    return !process_exists(started[0]) || line.find(") Z ") != std::string::npos;
  }));
}

TEST_F(SupportTest, AStopWhileConnectingKillsItAndNothingComesBack) {
  // Says nothing until killed.
  tunnel_ssh("");
  start();
  ASSERT_TRUE(wait_until([&] { return pids_in(stubs_.dir() / "ssh.pids").size() == 1; }));
  const pid_t pid = pids_in(stubs_.dir() / "ssh.pids")[0];
  // The stub can note its pid before the slot holds the process. Waiting for both makes sure that
  // the stop meets a process it can kill.
  ASSERT_TRUE(wait_until([&] { return slot_->occupied(); }));
  stop();
  EXPECT_FALSE(process_exists(pid));
  jobs_->stop_all();  // the attempt's job has ended; its report, if any, is queued
  QCoreApplication::processEvents();
  // An attempt cut short by a stop is not a failure: the state stays at 0 and no "Connection
  // failed" appears.
  EXPECT_EQ(state_->support_state(), 0);
  EXPECT_EQ(state_->support_message(), QString());
}

TEST_F(SupportTest, ATunnelThatEndsByItselfIsReapedAndNoLongerShownConnected) {
  // After announcing its port the stub blocks on opening the pipe "go", which has to exist before
  // the start. This keeps the tunnel connected until the test lets it end.
  stubs_.add("ssh", "echo $$ >> '" + (stubs_.dir() / "ssh.pids").string() +
                        "'\nprintf 'Allocated port 40213 for remote forward\\n' >&2\nread line < '" +
                        (stubs_.dir() / "go").string() + "'\nexit 255");
  ::mkfifo((stubs_.dir() / "go").c_str(), 0600);
  start();
  ASSERT_TRUE(wait_until([&] { return state_->support_state() == 2; }));
  const pid_t pid = pids_in(stubs_.dir() / "ssh.pids")[0];
  // Opening the pipe for writing waits for the stub to open it for reading; the line then lets the
  // stub go on to its exit.
  std::ofstream(stubs_.dir() / "go") << "end\n";
  ASSERT_TRUE(wait_until([&] { return state_->support_state() == 3; }));
  EXPECT_EQ(state_->support_message(), QStringLiteral("Connection failed"));
  // Not polled, unlike after an error line: when the failure is shown here, the process is already
  // reaped and the slot empty.
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(slot_->occupied());
}

TEST_F(SupportTest, StartIsRefusedWhenNotConfiguredOrTheTargetIsUnfit) {
  stubs_.add("ssh", "exit 0");
  // An unfit target is refused within start(), which shows state 3 and the reason without any
  // waiting.
  settings_.support->vps_host = "-oProxyCommand=reboot";
  start();
  EXPECT_EQ(state_->support_state(), 3);
  EXPECT_EQ(state_->support_message(), QStringLiteral("Invalid VPS host"));
  settings_.support->enabled = false;
  // Put back to 0 so that the disabled start can be seen to change nothing. It only plays the
  // error tone, which is the second of the two expected.
  state_->set_support_state(0);
  start();
  EXPECT_EQ(state_->support_state(), 0);
  EXPECT_EQ(tones(),
            (std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Error, hardware::BuzzerPattern::Error}));
  jobs_->stop_all();
  EXPECT_TRUE(argv_of("ssh").empty());
}

TEST_F(SupportTest, NoSshGivesTheSpawnError) {
  // No ssh stub was added, and PATH holds only stubs, so the spawn itself fails. Only the start of
  // the message is compared, as the system's text may be followed by the error number.
  start();
  ASSERT_TRUE(wait_until([&] { return state_->support_state() == 3; }));
  EXPECT_TRUE(state_->support_message().startsWith(QStringLiteral("SSH failed: No such file or directory")));
}

}  // namespace
}  // namespace callbacks
