// The admin area's door and its saves, through the real window and the registered handlers: the
// login from the header hold to the admin screen, the admin PIN change written to the configuration
// file and in force at once, the language save, and leaving the admin area.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>

#include <QQuickItem>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/background_tasks.h"
#include "app/ui_callbacks.h"
#include "auth/pin_hash.h"
#include "config/config_file.h"
#include "support/process/process_state.h"
#include "support/stubs/command_stubs.h"
#include "support/terminal/rig.h"
#include "support/ui/change_recorder.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace app {
namespace {

using hardware::BuzzerPattern;
using terminal_test::Rig;

// Drives the admin area through AppState and the real window, with shell commands replaced by
// stubs and buzzer tones collected by the rig. SetUp writes a configuration file, loads it and
// registers the callbacks with the result; tests that need other settings or deadlines register
// again. A login checks the typed PIN against a hash held in memory, and a PIN change has to reach
// both the file and that memory, so tests look at both. Screen 10 is the admin area, 0 the idle
// screen and 2 the one shown to an identified employee.
const char* kOldPin = "135790";
const char* kNewPin = "246802";

// An unreadable file gives an empty string, in which a check for absent text would pass; the tests
// pair such checks with one for text that must be there.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AdminCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(rig.ui, nullptr);
    stubs.add_printing("iwgetid", "Office\\n");
    stubs.add_printing("hostname", "10.0.0.2\\n");
    stubs.add_printing("curl", "203.0.113.7");
    config_path = rig.directory() / "config.toml";
    // A configuration file with a table and a key the program does not know.
    config::Settings settings = rig.settings;
    settings.auth.admin_pin_hash = auth::hash_pin(kOldPin);
    settings.config_path = config_path;
    ASSERT_TRUE(config::save_config(settings).ok());
    // Appended after save_config, which writes the file. The leading line break keeps the new
    // table header off the last line already there.
    std::ofstream(config_path, std::ios::app) << "\n[custom]\nkeep = \"me\"\n";
    auto loaded = config::load_config(config_path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().report();
    register_with(*loaded);
  }

  // Called again by tests after SetUp has run; the new handlers take the place of the old ones,
  // otherwise one refused login would sound two tones. The hash cell is made anew from the given
  // settings, so a PIN changed under an earlier registration is not carried over.
  void register_with(const config::Settings& settings, callbacks::CommandDeadlines deadlines = {}) {
    UiCallbackContext c;
    c.command_deadlines = deadlines;
    c.buzzer = rig.buzzer.sender;
    c.settings = settings;
    c.session = rig.session;
    c.auth_manager = rig.auth_manager;
    c.api_client = rig.api_client;
    c.database = rig.database;
    c.admin_pin_hash = std::make_shared<callbacks::AdminPinHashCell>(settings.auth.admin_pin_hash);
    c.support_tunnel = std::make_shared<callbacks::SupportTunnelSlot>();
    register_ui_callbacks(rig.ui->main(), std::move(c));
  }

  ui::AppState& state() { return *rig.ui->main().app_state_global(); }

  // Makes the modal visible as the held clock would, then hands the PIN straight to the handler.
  // The PIN is not put in admin_login_pin, so a test that checks its clearing sets it first.
  void login(const QString& pin) {
    state().set_admin_login_visible(true);
    state().admin_login(pin);
    rig.ui->settle();
  }

  // Declared before rig, so it is constructed first and destroyed last: the stub commands are in
  // place for as long as the rig may run them.
  stubs::CommandStubs stubs;
  Rig rig;
  std::filesystem::path config_path;
};

TEST_F(AdminCallbacks, HoldingTheClockOpensTheLoginAndTheRightPinOpensTheAdminScreen) {
  auto* hold = qobject_cast<QQuickItem*>(rig.ui->find(QStringLiteral("admin_hold_area")));
  ASSERT_NE(hold, nullptr);
  const QPoint clock = hold->mapToScene({20, 20}).toPoint();
  rig.ui->press(clock);
  // The hold takes four seconds. The first check comes at about 3.7 s and the release at about 4.3
  // s, which leaves some 300 ms on either side for a slow machine.
  QTest::qWait(3700);
  EXPECT_FALSE(state().admin_login_visible()) << "not before four seconds";
  QTest::qWait(600);
  rig.ui->release(clock);
  rig.ui->settle();
  ASSERT_TRUE(state().admin_login_visible());
  ASSERT_NE(rig.ui->find(QStringLiteral("PinLoginModalContent")), nullptr);

  // Types the PIN on the modal's keypad and confirms.
  auto key = [&](int n) {
    // Keys are numbered by position and other keypads may use the same object names, so the match
    // has to lie inside the login keypad.
    for (QObject* found : rig.ui->find_all(QStringLiteral("keypad_key_%1").arg(n))) {
      auto* item = qobject_cast<QQuickItem*>(found);
      if (qobject_cast<QQuickItem*>(rig.ui->find(QStringLiteral("pin_login_keypad")))->isAncestorOf(item)) {
        return item->mapToScene({40, 40}).toPoint();
      }
    }
    ADD_FAILURE() << "no key " << n;
    return QPoint();
  };
  // Positions 0 to 8 hold the digits 1 to 9 and position 10 holds 0, so 135790 presses keys 0, 2,
  // 4, 6, 8 and 10. Position 11 confirms.
  for (const char d : std::string(kOldPin)) rig.ui->click(key(d == '0' ? 10 : d - '1'));
  EXPECT_EQ(state().admin_login_pin(), QString::fromLatin1(kOldPin));
  EXPECT_EQ(rig.ui->find(QStringLiteral("pin_login_dots"))->property("pin_length").toInt(), 6);
  rig.ui->click(key(11));
  rig.ui->settle();
  EXPECT_EQ(state().current_screen(), 10);
  EXPECT_FALSE(state().admin_login_visible());
  EXPECT_EQ(state().admin_login_pin(), QString());
  EXPECT_NE(rig.ui->find(QStringLiteral("AdminScreen")), nullptr);
  EXPECT_EQ(rig.ui->find(QStringLiteral("PinLoginModalContent")), nullptr);
  // One tone for the whole entry: the key presses sent none. Reading the tones also empties the
  // list, which is why other tests call tones() just to discard what came before.
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Success});
}

TEST_F(AdminCallbacks, TheAdminScreenStaysThroughAnEmployeesTimeOutAndLateIdentifications) {
  using namespace std::chrono_literals;
  // The real session time-out, striking one second after the last activity.
  core::OwnedThread time_out = spawn_session_timeout_task(rig.ui->main().as_weak(), rig.session, 1);
  // An employee identifies by PIN against the server and is shown.
  state().pin_submitted(QStringLiteral("1234"));
  // The employee's session has to be live before the administrator logs in, or there would be
  // nothing for the time-out and the login to end.
  ASSERT_TRUE(rig.wait_until([&] { return state().current_screen() == 2; }));
  ASSERT_TRUE(rig.session->snapshot().current_user_id.has_value());

  // Two more identifications whose results reach the UI only after the administrator is in: one
  // that knows the employee and one that does not.
  state().pin_submitted(QStringLiteral("2345"));
  login(QString::fromLatin1(kOldPin));
  ASSERT_EQ(state().current_screen(), 10);
  EXPECT_EQ(state().user_name(), QString()) << "the login ended the employee's session";
  state().pin_submitted(QStringLiteral("999999"));

  // Well past the time-out of every session there was.
  rig.run_for(2500ms);
  // A time-out that still fired would have written screen 0 and a late identification screen 2;
  // the unknown PIN would have left an error message.
  EXPECT_EQ(state().current_screen(), 10);
  EXPECT_TRUE(state().admin_mode());
  EXPECT_NE(rig.ui->find(QStringLiteral("AdminScreen")), nullptr);
  EXPECT_FALSE(rig.session->snapshot().current_user_id.has_value()) << "no employee session behind the admin";
  EXPECT_EQ(state().user_name(), QString());
  EXPECT_EQ(state().error_message(), QString());
}

TEST_F(AdminCallbacks, ASuccessfulLoginWritesTheAdminPropertiesInOrder) {
  // Values that the login will overwrite are set to something else first, since an unchanged
  // property does not notify: the tab goes from 4 to 0 and the company loses "stale". The recorder
  // starts after this, so the preparation is not in its list.
  state().set_admin_tab(4);
  state().set_support_vps_host(QStringLiteral("kept"));
  state().set_admin_login_visible(true);
  state().set_admin_company(QStringLiteral("stale"));
  ui::testing::ChangeRecorder changes(&state());
  state().admin_login(QString::fromLatin1(kOldPin));
  // Only what changes notifies: the PIN and message are empty already, the flags at their values.
  // The screen opens at once; the database and network fields fill in from a job.
  const QStringList at_once = {"admin_login_visible", "admin_mode",    "admin_tab",   "admin_terminal_id",
                               "admin_terminal_name", "admin_company", "app_version", "current_screen"};
  EXPECT_EQ(changes.entries(), at_once);
  // Waits for the four entries that the job adds, then compares the full list, so their order is
  // checked too. The support flags are false before and after, so they do not appear.
  ASSERT_TRUE(rig.wait_until([&] { return changes.entries().size() == at_once.size() + 4; }));
  const QStringList expected =
      at_once + QStringList{"last_sync_text", "admin_public_ip", "admin_wifi_ssid", "admin_lan_ip"};
  EXPECT_EQ(changes.entries(), expected);
  EXPECT_EQ(state().admin_tab(), 0);
  EXPECT_EQ(state().app_version(), QStringLiteral("0.1.1"));
  EXPECT_EQ(state().last_sync_text(), QStringLiteral("Nie"));
  EXPECT_EQ(state().admin_public_ip(), QStringLiteral("203.0.113.7"));
  EXPECT_EQ(state().admin_wifi_ssid(), QStringLiteral("Office"));
  EXPECT_EQ(state().admin_lan_ip(), QStringLiteral("10.0.0.2"));
  EXPECT_FALSE(state().support_configured());
  EXPECT_FALSE(state().support_key_registered());
  EXPECT_EQ(state().support_vps_host(), QStringLiteral("kept")) << "no support host: left as it was";
}

TEST_F(AdminCallbacks, TheAdminScreenOpensWhileTheNetworkCommandsStillRun) {
  callbacks::CommandDeadlines deadlines;
  // Far below the 30 s the stub sleeps, so the hung command is ended by the deadline and not by
  // itself, yet long enough to tell an immediate return from one that waited.
  deadlines.network_info = std::chrono::milliseconds(1500);
  register_with(*config::load_config(config_path), deadlines);
  // `hostname -I` hangs (it notes its pid first); the other two answer.
  const std::string pid_file = (stubs.dir() / "hostname.pid").string();
  // exec replaces the shell with sleep under the same process ID, so the ID noted in the file is
  // that of the process that hangs and has to be ended.
  stubs.add("hostname", "echo $$ > '" + pid_file + "'\nexec /bin/sleep 30");
  state().set_admin_lan_ip(QStringLiteral("10.9.9.9"));
  state().set_admin_cached_users(7);

  const auto started = std::chrono::steady_clock::now();
  state().admin_login(QString::fromLatin1(kOldPin));
  EXPECT_LT(std::chrono::steady_clock::now() - started, deadlines.network_info) << "the UI thread waited";
  EXPECT_EQ(state().current_screen(), 10);
  // Nothing of an earlier visit is shown while the reads run.
  EXPECT_EQ(state().admin_lan_ip(), QString());
  EXPECT_EQ(state().admin_cached_users(), 0);
  rig.ui->settle();
  EXPECT_NE(rig.ui->find(QStringLiteral("AdminScreen")), nullptr);

  ASSERT_TRUE(rig.wait_until([&] { return !state().admin_lan_ip().isEmpty(); }));
  // The hung command was ended at its deadline; the others' answers are shown.
  EXPECT_EQ(state().admin_lan_ip(), QStringLiteral("N/A"));
  EXPECT_EQ(state().admin_wifi_ssid(), QStringLiteral("Office"));
  EXPECT_EQ(state().admin_public_ip(), QStringLiteral("203.0.113.7"));
  EXPECT_EQ(state().last_sync_text(), QStringLiteral("Nie"));
  std::ifstream pid_in(pid_file);
  int pid = 0;
  pid_in >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_state::reaped(pid));
}

struct RefusedCase {
  const char* name;
  QString pin;
};

TEST_F(AdminCallbacks, WrongAndEmptyPinsAreRefusedWithTheTextAndTheErrorTone) {
  // The stored hash is tried as a PIN as well: it has to be treated like other input, so knowing
  // the file's content does not open the admin area.
  const RefusedCase cases[] = {{"wrong", QStringLiteral("999999")},
                               {"empty", QString()},
                               {"three digits", QStringLiteral("135")},
                               {"the hash itself", QString::fromStdString(auth::hash_pin(kOldPin))}};
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled as if typed, so that its being empty after the refusal shows that the handler cleared
    // it.
    state().set_admin_login_pin(c.pin);
    login(c.pin);
    EXPECT_EQ(state().admin_login_message(), QStringLiteral("Authentifizierung fehlgeschlagen"));
    EXPECT_EQ(state().admin_login_pin(), QString());
    EXPECT_TRUE(state().admin_login_visible());
    EXPECT_EQ(state().current_screen(), 0);
    EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Error});
  }
  // The row shows the message in the modal.
  EXPECT_NE(rig.ui->find(QStringLiteral("pin_login_error_row")), nullptr);
}

TEST_F(AdminCallbacks, WithoutAnAdminPinEveryLoginIsRefused) {
  config::Settings settings = rig.settings;
  // With no hash there is nothing to compare with, so even the PIN that worked before is refused,
  // and with a message of its own.
  settings.auth.admin_pin_hash.reset();
  register_with(settings);
  login(QString::fromLatin1(kOldPin));
  EXPECT_EQ(state().admin_login_message(), QStringLiteral("Kein Admin-PIN konfiguriert"));
  EXPECT_EQ(state().current_screen(), 0);
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Error});
}

TEST_F(AdminCallbacks, PinChangeIsSavedKeepsUnknownTablesAndIsInForceAtOnce) {
  login(QString::fromLatin1(kOldPin));
  rig.tones();
  state().set_admin_pin_dialog_visible(true);
  state().set_admin_pin_input(QString::fromLatin1(kNewPin));
  ui::testing::ChangeRecorder changes(&state());
  state().change_admin_pin(QString::fromLatin1(kNewPin));
  EXPECT_EQ(changes.entries(), QStringList({"admin_pin_changed", "admin_pin_input", "admin_pin_dialog_visible"}));
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Success});

  const std::string file = read_file(config_path);
  EXPECT_NE(file.find(auth::hash_pin(kNewPin)), std::string::npos);
  EXPECT_EQ(file.find(auth::hash_pin(kOldPin)), std::string::npos);
  EXPECT_NE(file.find("[custom]"), std::string::npos);
  EXPECT_NE(file.find("keep = \"me\""), std::string::npos);
  auto reloaded = config::load_config(config_path);
  ASSERT_TRUE(reloaded.ok());
  EXPECT_EQ(reloaded->terminal.id, rig.settings.terminal.id);

  // Without a restart: the old PIN fails, the new one opens the admin area.
  state().exit_admin();
  // The login compares against the hash in memory, so this pair shows that the save replaced it
  // there and not just in the file.
  login(QString::fromLatin1(kOldPin));
  EXPECT_EQ(state().current_screen(), 0);
  login(QString::fromLatin1(kNewPin));
  EXPECT_EQ(state().current_screen(), 10);
}

// The file holds the API key, the salt and the admin PIN hash: a save leaves other users nothing,
// while owner and group keep what they had.
TEST_F(AdminCallbacks, AnAdminSaveTakesEveryPermissionFromOthers) {
  std::filesystem::permissions(config_path, std::filesystem::perms(0644));
  login(QString::fromLatin1(kOldPin));
  state().set_admin_pin_dialog_visible(true);
  state().change_admin_pin(QString::fromLatin1(kNewPin));
  ASSERT_NE(read_file(config_path).find(auth::hash_pin(kNewPin)), std::string::npos);
  // 0644 without the last digit's bits is 0640: the owner keeps read and write, the group keeps
  // read, and others lose read.
  EXPECT_EQ(std::filesystem::status(config_path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
}

struct InvalidPinCase {
  const char* name;
  QString pin;
};

TEST_F(AdminCallbacks, OnlySixAsciiDigitsAreAccepted) {
  // The Arabic-Indic row has the right length and consists of digits by Unicode's definition, so a
  // check by length or by QChar::isDigit would let it through; the handler has to compare with 0
  // to 9.
  const InvalidPinCase cases[] = {{"five", QStringLiteral("12345")},
                                  {"seven", QStringLiteral("1234567")},
                                  {"a letter", QStringLiteral("12a456")},
                                  {"a space", QStringLiteral("123 56")},
                                  {"Arabic-Indic digits", QString::fromUtf8("١٢٣٤٥٦")},
                                  {"empty", QString()}};
  const std::string before = read_file(config_path);
  for (const InvalidPinCase& c : cases) {
    SCOPED_TRACE(c.name);
    state().set_admin_pin_input(c.pin);
    state().change_admin_pin(c.pin);
    EXPECT_EQ(state().admin_pin_error(), QStringLiteral("PIN muss genau 6 Ziffern haben"));
    // A refused PIN stays in the field for correction, unlike at the login, where it is cleared.
    EXPECT_EQ(state().admin_pin_input(), c.pin);
    EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Error});
  }
  EXPECT_EQ(read_file(config_path), before);
  // Leading zeros count as digits: the PIN is text and not a number. The accepted PIN also clears
  // the error left by the last row.
  state().change_admin_pin(QStringLiteral("000000"));
  EXPECT_TRUE(state().admin_pin_changed());
  EXPECT_EQ(state().admin_pin_error(), QString());
}

TEST_F(AdminCallbacks, AFailedSaveIsReportedAndTheOldPinStaysInForce) {
  // The configuration's directory is a regular file: the write fails even for root.
  const auto blocker = rig.directory() / "not-a-directory";
  std::ofstream(blocker) << "x";
  config::Settings settings = *config::load_config(config_path);
  settings.config_path = blocker / "config.toml";
  register_with(settings);

  state().set_admin_pin_dialog_visible(true);
  state().set_admin_pin_input(QString::fromLatin1(kNewPin));
  state().change_admin_pin(QString::fromLatin1(kNewPin));
  EXPECT_TRUE(state().admin_pin_error().startsWith(QStringLiteral("Speichern fehlgeschlagen: Failed to write config")))
      << state().admin_pin_error().toStdString();
  EXPECT_FALSE(state().admin_pin_changed());
  EXPECT_TRUE(state().admin_pin_dialog_visible());
  EXPECT_EQ(state().admin_pin_input(), QString::fromLatin1(kNewPin));
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Error});

  // The hash in memory may change once the file has been written, not before; otherwise the new
  // PIN would work until the next start and then stop working.
  login(QString::fromLatin1(kNewPin));
  EXPECT_EQ(state().current_screen(), 0);
  login(QString::fromLatin1(kOldPin));
  EXPECT_EQ(state().current_screen(), 10);
}

TEST_F(AdminCallbacks, LanguageAndPinSavesKeepEachOther) {
  // The language is saved after the PIN with no new registration in between. A handler that wrote
  // the settings it was registered with would put the old hash back.
  state().change_admin_pin(QString::fromLatin1(kNewPin));
  rig.tones();
  state().language_selected(QStringLiteral("en"));
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Click});
  EXPECT_EQ(rig.ui->read("TranslationGlobal", "tab_network").toString(), QStringLiteral("Network"));
  auto reloaded = config::load_config(config_path);
  ASSERT_TRUE(reloaded.ok());
  EXPECT_EQ(reloaded->ui.language, "en");
  EXPECT_EQ(reloaded->auth.admin_pin_hash, auth::hash_pin(kNewPin));
  EXPECT_NE(read_file(config_path).find("[custom]"), std::string::npos);

  // The login shows the language in effect; the employee texts stay in the start-up language.
  login(QString::fromLatin1("000000"));
  EXPECT_EQ(state().admin_login_message(), QStringLiteral("Authentifizierung fehlgeschlagen"));
  login(QString::fromLatin1(kNewPin));
  EXPECT_EQ(state().current_language(), QStringLiteral("en"));
}

TEST_F(AdminCallbacks, ALanguageThatCannotBeSavedSoundsTheErrorTone) {
  config::Settings settings = *config::load_config(config_path);
  settings.config_path.reset();
  register_with(settings);
  state().language_selected(QStringLiteral("en"));
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Error});
  EXPECT_EQ(rig.ui->read("TranslationGlobal", "tab_network").toString(), QStringLiteral("Network"))
      << "the texts switch anyway";
}

TEST_F(AdminCallbacks, LeavingTheAdminAreaReturnsToIdleAndForgetsTheTypedPin) {
  login(QString::fromLatin1(kOldPin));
  rig.tones();
  state().set_admin_tab(3);
  state().set_admin_pin_dialog_visible(true);
  state().set_admin_pin_input(QStringLiteral("1234"));
  state().set_admin_pin_error(QStringLiteral("PIN muss genau 6 Ziffern haben"));
  state().set_confirm_action(QStringLiteral("reboot"));
  state().set_confirm_visible(true);
  rig.ui->settle();

  // Exit through the dimmed sidebar, as the administrator would.
  auto* exit_button = qobject_cast<QQuickItem*>(rig.ui->find(QStringLiteral("admin_exit_button")));
  ASSERT_NE(exit_button, nullptr);
  rig.ui->click(exit_button->mapToScene({100, 28}).toPoint());
  rig.ui->settle();
  EXPECT_EQ(state().current_screen(), 0);
  EXPECT_FALSE(state().admin_mode());
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Click});
  EXPECT_EQ(rig.ui->find(QStringLiteral("AdminScreen")), nullptr);
  EXPECT_FALSE(state().admin_pin_dialog_visible());
  EXPECT_EQ(state().admin_pin_input(), QString());
  EXPECT_EQ(state().admin_pin_error(), QString());
  EXPECT_EQ(state().admin_tab(), 3) << "the tab is left as it was";

  // Any other way out (a time-out writing the idle screen) forgets it as well.
  login(QString::fromLatin1(kOldPin));
  state().set_admin_pin_dialog_visible(true);
  state().set_admin_pin_input(QStringLiteral("98"));
  // The screen is written without exit_admin, so the clearing has to hang on the change of screen
  // itself and not on the exit handler.
  state().set_current_screen(ui::Screen::idle);
  EXPECT_FALSE(state().admin_pin_dialog_visible());
  EXPECT_EQ(state().admin_pin_input(), QString());
}

}  // namespace
}  // namespace app
