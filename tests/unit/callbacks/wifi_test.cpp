// The WiFi handlers against a stub nmcli first on PATH: the commands they run, what they show while
// and after they run, the saved-connection check, and success and failure of an attempt.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <QCoreApplication>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "callbacks/wifi.h"
#include "core/logging.h"
#include "core/subprocess_linked.h"
#include "support/command_stub/command_stub.h"
#include "support/process/process_state.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"

namespace callbacks {
namespace {

using command_testing::CommandStub;
using Args = std::vector<std::string>;

// With both pauses at zero, the waits in these tests cover just the stub, the job and the UI's
// event loop.
constexpr WifiDelays kNoDelays{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
// Serves both as the key under which the stub replies and as the expected call, so it must match
// the handler's arguments exactly. The field order is also the order in the replies:
// "Office:40:WPA2" is name, signal, security.
const Args kList = {"-t", "-f", "SSID,SIGNAL,SECURITY", "device", "wifi", "list"};
const Args kSaved = {"-t", "-f", "NAME", "connection", "show"};

// qWaitFor runs the event loop between its checks, which lets results that a job hands to the UI
// thread arrive; a plain sleep would hold them back. Gives false after 5 seconds.
bool wait_until(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, 5000);
}

// Each test gets its own window, job runner, buzzer channel and log text, while the "callbacks"
// logger is shared by the whole process and has to be restored. Members are destroyed in reverse
// order, so the stub outlasts the fixture's hold on the jobs that call it.
class WifiHandlerTest : public ::testing::Test {
 protected:
  // state_ is a plain pointer into the window that harness_ owns, so it may not be used after
  // harness_ is gone.
  void SetUp() override {
    harness_ = ui::testing::Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    window_ = harness_->main().as_weak();
    log_sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    core::log::module("callbacks")->sinks().push_back(log_sink_);
  }

  // The sink writes into log_, which dies with the fixture. Left in the shared logger, it would
  // make the next test's log lines go to a destroyed stream.
  void TearDown() override {
    auto& sinks = core::log::module("callbacks")->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), log_sink_), sinks.end());
  }

  // OnWifiConnect returns the handler and the last pair of parentheses runs it at once. The outer
  // lambda makes the refresh callback, the inner one is that callback, so refreshes_ counts actual
  // refreshes and not the making of callbacks.
  void connect(CommandDeadlines deadlines = {}) {
    OnWifiConnect(
        buzzer_.sender, window_, jobs_, [this] { return [this](ui::MainWindow&) { ++refreshes_; }; }, kNoDelays,
        deadlines)();
  }

  // Empties the channel, so each call gives just the tones since the previous one and a case in a
  // loop does not see those of the case before it.
  std::vector<hardware::BuzzerPattern> tones() {
    std::vector<hardware::BuzzerPattern> played;
    while (auto tone = buzzer_.receiver.try_recv()) {
      played.push_back(*tone);
    }
    return played;
  }

  // connect() is given no network: the handler takes name, security and password from this state,
  // so this has to run first.
  void choose(const QString& ssid, bool secured, const QString& password) {
    state_->set_wifi_modal_visible(true);
    state_->set_wifi_selected_ssid(ssid);
    state_->set_wifi_selected_secured(secured);
    state_->set_wifi_password(password);
  }

  CommandStub nmcli_{"nmcli", true};
  std::shared_ptr<JobRunner> jobs_ = std::make_shared<JobRunner>();
  std::unique_ptr<ui::testing::Harness> harness_;
  ui::AppState* state_ = nullptr;
  ui::WeakWindow window_;
  hardware::BuzzerChannel buzzer_ = hardware::make_buzzer_channel();
  int refreshes_ = 0;
  std::ostringstream log_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> log_sink_;
};

TEST_F(WifiHandlerTest, ScanShowsTheScanningPageThenTheParsedList) {
  // Four lines give two networks: Office appears twice and keeps the stronger 90, the escaped
  // colon becomes part of the name My:Net, and the line without a name is dropped.
  nmcli_.reply({kList, "Office:40:WPA2\nMy\\:Net:72:\nOffice:90:WPA2\n:50:WPA2\n", "", 0});
  // Starts on another page with an old message, so that the checks after the handler prove that it
  // reset both.
  state_->set_wifi_state(ui::WifiState::password_entry);
  state_->set_wifi_message(QStringLiteral("Verbindung fehlgeschlagen"));
  OnWifiScan(window_, jobs_, kNoDelays)();
  // Read before the event loop runs again, so the handler itself must have switched the page. The
  // numbers in these tests are 0 scanning, 1 network list, 2 password page and 3 connecting.
  EXPECT_EQ(state_->wifi_state(), 0);
  EXPECT_EQ(state_->wifi_message(), QString());
  ASSERT_TRUE(wait_until([&] { return state_->wifi_state() == 1; }));
  const std::vector<ui::WifiNetwork> expected = {{QStringLiteral("Office"), 90, true},
                                                 {QStringLiteral("My:Net"), 72, false}};
  EXPECT_EQ(state_->wifi_networks()->rows(), expected);
  // The rescan has to come first, or the list would show what an earlier scan found.
  EXPECT_EQ(nmcli_.calls(), (std::vector<Args>{{"device", "wifi", "rescan"}, kList}));
  EXPECT_NE(log_.str().find("Found 2 WiFi networks"), std::string::npos);
}

// Both failures end on the list page with no rows, so the modal does not stay on its scanning
// page; the log line tells the two apart.
TEST_F(WifiHandlerTest, AFailedOrMissingListShowsAnEmptyList) {
  struct Case {
    const char* what;
    std::function<void(CommandStub&)> arrange;
    std::string line;
  };
  const Case cases[] = {
      {"list fails",
       [](CommandStub& nmcli) {
         // The output holds a valid network on purpose: with exit code 10 it must not be shown.
         nmcli.reply({kList, "Office:40:WPA2\n", "boom", 10});
       },
       "[warning] nmcli wifi list failed"},
      // The system's reason, not only that starting failed.
      {"nmcli missing", [](CommandStub& nmcli) { nmcli.remove(); },
       "[error] Failed to run nmcli: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nmcli_.reset();
    c.arrange(nmcli_);
    log_.str({});
    // An old row makes the later count of 0 meaningful: the handler must clear the list, not just
    // leave it alone.
    state_->set_wifi_networks({{QStringLiteral("Old"), 50, false}});
    OnWifiScan(window_, jobs_, kNoDelays)();
    ASSERT_TRUE(wait_until([&] { return state_->wifi_state() == 1; }));
    EXPECT_EQ(state_->wifi_networks()->count(), 0);
    EXPECT_NE(log_.str().find(c.line), std::string::npos) << log_.str();
  }
}

// The password goes to nmcli's standard input (its --ask mode reads it there as one line), never
// into an argument list that every local user can read.
TEST_F(WifiHandlerTest, ConnectPassesTheRightArgumentVectorAndThePasswordOnStandardInput) {
  // calls and inputs run in parallel, one input for each call. The saved network has two calls and
  // thus two empty inputs, while a typed password shows up as one line ending in a line feed.
  struct Case {
    const char* what;
    QString ssid;
    bool secured;
    QString password;
    std::string saved;
    std::vector<Args> calls;
    std::vector<std::string> inputs;
  };
  // A password or an open network skips the look at the saved connections, which is why Cafe,
  // though listed as saved, has a single call. Just the secured network without a password needs
  // the listing, where "  Office " counts after trimming.
  const Case cases[] = {
      {"saved secured network",
       QStringLiteral("Office"),
       true,
       QString(),
       "Wired\n  Office \n",
       {kSaved, {"device", "wifi", "connect", "Office"}},
       {"", ""}},
      {"new open network",
       QStringLiteral("Cafe"),
       false,
       QString(),
       "Cafe\n",
       {{"device", "wifi", "connect", "Cafe"}},
       {""}},
      {"open network with a password typed",
       QStringLiteral("Cafe"),
       false,
       QStringLiteral("x"),
       "",
       {{"--ask", "device", "wifi", "connect", "Cafe"}},
       {"x\n"}},
      // The password exactly as typed; the name as one argument, whatever it holds.
      {"new protected network",
       QString::fromUtf8("$(reboot); <b>:N€t"),
       true,
       QString::fromUtf8(" pa ss:\\ "),
       "",
       {{"--ask", "device", "wifi", "connect", "$(reboot); <b>:N\xE2\x82\xACt"}},
       {" pa ss:\\ \n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nmcli_.reset();
    nmcli_.reply({kSaved, c.saved, "", 0});
    choose(c.ssid, c.secured, c.password);
    refreshes_ = 0;
    connect();
    // The connecting page is up as soon as the handler returns, before any result can arrive.
    EXPECT_EQ(state_->wifi_state(), 3);
    // Success is seen by the modal closing. The page number stays at 3, so it cannot serve as the
    // sign.
    ASSERT_TRUE(wait_until([&] { return !state_->wifi_modal_visible(); }));
    EXPECT_EQ(nmcli_.calls(), c.calls);
    EXPECT_EQ(nmcli_.inputs(), c.inputs);
    EXPECT_EQ(state_->wifi_selected_ssid(), QString());
    EXPECT_EQ(state_->wifi_password(), QString());
    EXPECT_EQ(state_->wifi_message(), QString());
    EXPECT_EQ(state_->wifi_state(), 3);
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Success});
  }
  // log_ is not cleared between the cases, so this one search covers them all. The fragment has no
  // outer spaces and would also find a trimmed password.
  EXPECT_EQ(log_.str().find("pa ss"), std::string::npos) << "the password reached the log";
}

TEST_F(WifiHandlerTest, ASecuredNetworkWithoutSavedConnectionAsksForThePassword) {
  // The first listing holds names one character longer and one shorter than Office, which a prefix
  // match would accept. The second holds the exact name but ends with exit code 8, so its output
  // does not count.
  for (const CommandStub::Reply& listing :
       {CommandStub::Reply{kSaved, "Office2\nOffic\n", "", 0}, CommandStub::Reply{kSaved, "Office\n", "", 8}}) {
    nmcli_.reset();
    nmcli_.reply(listing);
    choose(QStringLiteral("Office"), true, QString());
    state_->set_wifi_state(ui::WifiState::network_list);
    connect();
    // The check runs off the UI thread, behind the connecting page.
    EXPECT_EQ(state_->wifi_state(), 3);
    ASSERT_TRUE(wait_until([&] { return state_->wifi_state() == 2; }));
    // Gives an attempt that was wrongly started time to show up among the calls.
    QTest::qWait(50);
    EXPECT_EQ(nmcli_.calls(), std::vector<Args>{kSaved}) << "no attempt starts";
    EXPECT_TRUE(state_->wifi_modal_visible());
  }
}

// An empty name stops the handler before it changes the page or runs a command, even with a
// password typed.
TEST_F(WifiHandlerTest, WithoutAChosenNetworkConnectDoesNothing) {
  choose(QString(), true, QStringLiteral("secret"));
  state_->set_wifi_state(ui::WifiState::network_list);
  connect();
  QTest::qWait(50);
  EXPECT_EQ(state_->wifi_state(), 1);
  EXPECT_TRUE(nmcli_.calls().empty());
}

TEST_F(WifiHandlerTest, AFailedAttemptReturnsToThePasswordPageKeepingTheInput) {
  struct Case {
    const char* what;
    std::function<void(CommandStub&)> arrange;
    std::string failure;
  };
  const Case cases[] = {
      {"nmcli fails",
       [](CommandStub& nmcli) {
         // The key leaves out the network name, as the stub also matches a call by its leading
         // arguments.
         nmcli.reply({{"--ask", "device", "wifi", "connect"},
                      "",
                      "Error: Connection activation failed: Secrets were required.\n",
                      4});
       },
       "nmcli failed: Error: Connection activation failed: Secrets were required."},
      {"nmcli missing", [](CommandStub& nmcli) { nmcli.remove(); },
       "Failed to run nmcli: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nmcli_.reset();
    c.arrange(nmcli_);
    log_.str({});
    // Clears the text of the previous case, so that the message checked below must come from this
    // attempt.
    state_->set_wifi_message({});
    choose(QStringLiteral("Office"), true, QStringLiteral("wrong-secret"));
    connect();
    ASSERT_TRUE(wait_until([&] { return state_->wifi_state() == 2; }));
    EXPECT_EQ(state_->wifi_message(), QStringLiteral("Verbindung fehlgeschlagen"));
    EXPECT_EQ(state_->wifi_selected_ssid(), QStringLiteral("Office"));
    // The typed password stays in the state, so the user can correct it instead of typing it anew.
    EXPECT_EQ(state_->wifi_password(), QStringLiteral("wrong-secret"));
    EXPECT_TRUE(state_->wifi_modal_visible());
    // Not reset between the cases, since no failed attempt may refresh.
    EXPECT_EQ(refreshes_, 0);
    EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Error});
    const std::string log = log_.str();
    EXPECT_NE(log.find("[error] WiFi connection failed: " + c.failure), std::string::npos) << log;
    EXPECT_EQ(log.find("wrong-secret"), std::string::npos) << "the password reached the log";
  }
}

// The deadline counts from the start's return, which here waits until the command has either hung
// (the stub noted its own pid) or ended: a loaded machine may take longer than the deadline to get
// the stub's shell that far, and a command killed before it hung has noted nothing to check.
const CommandStub* hanging_stub = nullptr;
// Runs as a hook inside the start of a command. Being a free function, it reaches the fixture's
// stub through hanging_stub, which must be set before the hook is installed.
void wait_until_hung_or_ended(core::detail::SpawnStep step, pid_t child) {
  if (step != core::detail::SpawnStep::started) return;
  // Bounds the wait, so a stub that neither hangs nor ends cannot block the job for good.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    const std::vector<int> pids = hanging_stub->hung_pids();
    if (std::find(pids.begin(), pids.end(), child) != pids.end() || process_state::ended(child)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Removes the hook even when an ASSERT leaves the test early. Otherwise later tests would run it
// with hanging_stub pointing at a destroyed fixture.
struct SpawnPauseReset {
  ~SpawnPauseReset() { core::detail::set_spawn_pause_with_child(nullptr); }
};

TEST_F(WifiHandlerTest, ACommandPastItsDeadlineIsEndedAndTheModalLeavesItsWaitingPage) {
  using std::chrono::milliseconds;
  // Longer than the 5 seconds of wait_until: if a handler used the wrong deadline for a command,
  // the wait would run out and the test fail.
  const milliseconds kLong{30000};
  const milliseconds kShort{300};
  struct Case {
    const char* what;
    Args hung;  // the call that hangs
    CommandDeadlines deadlines;
    bool scan;        // else a connect to a secured network without typed password
    int state_after;  // 1 network list, 2 password page
    std::vector<ui::WifiNetwork> networks;
    QString message;
  };
  // Makes deadlines that are all 30 seconds but for the named one, so a case passes just when its
  // own command is held to its own deadline.
  const auto only = [&](milliseconds CommandDeadlines::*member) {
    CommandDeadlines d{kLong, kLong, kLong, kLong, kLong, kLong, kLong, kLong};
    d.*member = kShort;
    return d;
  };
  const Case cases[] = {
      // The list is read all the same after a rescan that hangs.
      {"rescan",
       {"device", "wifi", "rescan"},
       only(&CommandDeadlines::wifi_rescan),
       true,
       1,
       {{QStringLiteral("Office"), 90, true}},
       QString()},
      {"list", kList, only(&CommandDeadlines::wifi_list), true, 1, {}, QString()},
      // No answer about saved credentials counts as none: the password is asked for.
      {"saved-connection check", kSaved, only(&CommandDeadlines::wifi_saved_connections), false, 2, {}, QString()},
      {"connect",
       {"device", "wifi", "connect"},
       only(&CommandDeadlines::wifi_connect),
       false,
       2,
       {},
       QStringLiteral("Verbindung fehlgeschlagen")},
  };
  hanging_stub = &nmcli_;
  core::detail::set_spawn_pause_with_child(wait_until_hung_or_ended);
  const SpawnPauseReset reset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nmcli_.reset();
    // The last field makes the stub hang. This reply is added first because the first match wins:
    // when c.hung is kList, the normal listing added next must not answer.
    nmcli_.reply({c.hung, "", "", 0, true});
    nmcli_.reply({kList, "Office:90:WPA2\n", "", 0});
    nmcli_.reply({kSaved, "Office\n", "", 0});
    state_->set_wifi_message({});
    state_->set_wifi_networks({{QStringLiteral("Old"), 50, false}});
    if (c.scan) {
      OnWifiScan(window_, jobs_, kNoDelays, c.deadlines)();
      EXPECT_EQ(state_->wifi_state(), 0);
    } else {
      // Without a typed password the handler first asks for saved connections. The stub lists
      // Office there, so the attempt goes on to the connect call unless the check itself hangs.
      choose(QStringLiteral("Office"), true, QString());
      connect(c.deadlines);
      EXPECT_EQ(state_->wifi_state(), 3);
    }
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return state_->wifi_state() == c.state_after; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    if (c.scan) {
      EXPECT_EQ(state_->wifi_networks()->rows(), c.networks);
    }
    EXPECT_EQ(state_->wifi_message(), c.message);
    // The hung call and the child it started are ended and reaped.
    const std::vector<int> pids = nmcli_.hung_pids();
    ASSERT_EQ(pids.size(), 2u);
    // nmcli itself is reaped by us; its orphaned child by whoever adopted it.
    EXPECT_TRUE(process_state::reaped(pids[1]));
    EXPECT_TRUE(wait_until([&] { return process_state::ended(pids[0]); })) << pids[0];
    (void)tones();
  }
}

// The program's end while the rescan or the list hangs: the command is ended at once, and the scan
// neither shows nor logs anything more.
TEST_F(WifiHandlerTest, AStopEndsAHungCommandAtOnceAndNothingIsShownOrLogged) {
  const Args kRescan = {"device", "wifi", "rescan"};
  for (const Args& hung : {kRescan, kList}) {
    SCOPED_TRACE(hung.back());
    nmcli_.reset();
    nmcli_.reply({hung, "", "", 0, true});
    // The previous round stopped its runner, so each round scans with a fresh one.
    jobs_ = std::make_shared<JobRunner>();
    state_->set_wifi_state(ui::WifiState::password_entry);
    OnWifiScan(window_, jobs_, kNoDelays)();
    // Two pids mean that the command and its child are both up, so the stop meets a real hang and
    // not a command still starting.
    ASSERT_TRUE(wait_until([&] { return nmcli_.hung_pids().size() == 2; }));
    const std::string logged_before = log_.str();
    const auto stopping = std::chrono::steady_clock::now();
    jobs_->stop_all();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2));
    // nmcli itself is reaped at once; its child, orphaned, by whoever adopted it.
    const std::vector<int> pids = nmcli_.hung_pids();
    ASSERT_EQ(pids.size(), 2u);
    // Checked without waiting: stop_all returns after nmcli has been reaped.
    EXPECT_TRUE(process_state::reaped(pids[1]));
    EXPECT_TRUE(wait_until([&] { return process_state::ended(pids[0]); }));
    QTest::qWait(50);
    EXPECT_EQ(state_->wifi_state(), 0) << "a stopped scan reports nothing";
    // Matters most for the hung rescan: a scan that took its end for an ordinary failure would go
    // on to the list.
    EXPECT_EQ(nmcli_.calls().back(), hung) << "nothing runs after the stop";
    EXPECT_EQ(log_.str(), logged_before);
  }
}

// nmcli reads a leading "-" as an option ("--help" even exits 0, which looked like a connection).
TEST_F(WifiHandlerTest, ANetworkNameThatLooksLikeAnOptionNeverReachesNmcli) {
  // One secured network with a password and one open network without, so that both ways of
  // building the connect command refuse such a name.
  for (const auto& [ssid, secured, password] : {std::tuple{"-x", true, "secret"}, std::tuple{"--help", false, ""}}) {
    SCOPED_TRACE(ssid);
    nmcli_.reset();
    choose(QString::fromUtf8(ssid), secured, QString::fromUtf8(password));
    connect();
    // The refusal looks like any failed attempt, with password page, message and error tone, even
    // for the open network.
    ASSERT_TRUE(wait_until([&] { return state_->wifi_state() == 2; }));
    EXPECT_EQ(state_->wifi_message(), QStringLiteral("Verbindung fehlgeschlagen"));
    EXPECT_TRUE(state_->wifi_modal_visible());
    EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Error});
    EXPECT_TRUE(nmcli_.calls().empty());
  }
}

}  // namespace
}  // namespace callbacks
