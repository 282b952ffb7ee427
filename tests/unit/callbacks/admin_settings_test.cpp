// Saving the authentication tab's switches: only Save writes the file, the file keeps every other
// key, the availability flags follow switch and device, and a failed write changes nothing.
#include <gtest/gtest.h>
#include <QQuickItem>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "callbacks/admin_exit_language.h"
#include "callbacks/admin_settings.h"
#include "config/config_file.h"
#include "core/logging.h"
#include "hardware/buzzer.h"
#include "support/temp_dir/temp_dir.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"

namespace callbacks {
namespace {

using Tones = std::vector<hardware::BuzzerPattern>;

// All three switches start as true, so turning one off is visible in the file. site_note and the
// custom table have no counterpart in the settings and serve to show that a save keeps them.
constexpr const char* kConfig = R"([terminal]
id = "T-01"
name = "Eingang"
company = "Beispiel GmbH"
site_note = "kept although the program does not know it"

[api]
base_url = "https://zeit.example.com"
api_key = "key"

[hardware]

[auth]
pin_enabled = true
nfc_enabled = true
fingerprint_enabled = true
admin_pin_hash = "abc"

[ui]
language = "de"

[custom]
x = 1
)";

// Gives each test its own configuration file, the settings loaded from it, a running window and a
// buzzer channel. The save handler is not registered here: a test either connects it to the
// window's state or calls it directly.
class AdminSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "config.toml";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(path_) << kConfig;
    auto loaded = config::load_config(path_);
    ASSERT_TRUE(loaded.ok()) << loaded.error().report();
    saved_ = std::make_shared<config::Settings>(std::move(loaded).value());
    harness_ = ui::testing::Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    channel_ = hardware::make_buzzer_channel();
  }

  // Returns the raw text, because keys unknown to the program do not show up in loaded settings.
  std::string file() const {
    std::ifstream in(path_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Empties the channel, so a second call returns only tones sent since the first.
  Tones tones() {
    Tones out;
    while (auto tone = channel_.receiver.try_recv()) out.push_back(*tone);
    return out;
  }
  // The two flags say whether the reader and the fingerprint worker were opened at start-up. The
  // handlers made here share saved_, so each save builds on the one before, and they hold the
  // window only weakly.
  OnAdminSettingsSaved handler(bool nfc_reader, bool fingerprint_worker) {
    return OnAdminSettingsSaved(channel_.sender, saved_, harness_->main().as_weak(), nfc_reader, fingerprint_worker);
  }

  test_support::TempDir dir_{"admin-settings"};
  std::filesystem::path path_;
  std::shared_ptr<config::Settings> saved_;
  std::unique_ptr<ui::testing::Harness> harness_;
  // Not owned: it comes from the window and is valid only as long as harness_ lives.
  ui::AppState* state_ = nullptr;
  hardware::BuzzerChannel channel_;
};

TEST_F(AdminSettingsTest, OnlySaveWritesTheSwitchesAndTheFileKeepsEverythingElse) {
  state_->on_save_admin_settings(handler(true, true));
  QObject* tab = harness_->create_qml(QStringLiteral("AdminAuthTab { x: 240; y: 64; width: 784; height: 536 }"));
  ASSERT_NE(tab, nullptr);
  harness_->settle();
  // The search for the track starts at the NFC row, so that the track found belongs to this switch
  // and not to another one in the tab.
  auto* nfc_track = tab->findChild<QQuickItem*>(QStringLiteral("nfc_switch_row"))
                        ->findChild<QQuickItem*>(QStringLiteral("toggle_track"));
  const std::string before = file();
  // The point lies inside the track and is turned into window coordinates, because the tab itself
  // is placed at 240, 64.
  harness_->click(nfc_track->mapToScene({26, 14}).toPoint());
  EXPECT_FALSE(state_->admin_nfc_enabled());
  EXPECT_EQ(file(), before) << "a switch alone stores nothing";
  EXPECT_TRUE(state_->nfc_available() == false);

  core::log::Capture capture;
  state_->save_admin_settings();
  // Read back from disk and not from saved_, so the checks prove what was written.
  const auto reread = config::load_config(path_);
  ASSERT_TRUE(reread.ok());
  EXPECT_FALSE(reread->auth.nfc_enabled);
  EXPECT_TRUE(reread->auth.pin_enabled);
  EXPECT_TRUE(reread->auth.fingerprint_enabled);
  EXPECT_EQ(reread->auth.admin_pin_hash, "abc");
  EXPECT_EQ(reread->terminal.company, "Beispiel GmbH");
  const std::string after = file();
  // Searched in the text, since the loaded settings would not reveal a lost key.
  EXPECT_NE(after.find("site_note = \"kept although the program does not know it\""), std::string::npos) << after;
  EXPECT_NE(after.find("[custom]"), std::string::npos) << after;
  EXPECT_EQ(tones(), Tones{hardware::BuzzerPattern::Success});
  EXPECT_TRUE(capture.contains("Admin settings saved and applied: PIN=true, NFC=false, Fingerprint=true"));
}

// A method is available only if its switch is on and its device was opened; the PIN needs no
// device and follows its switch alone. With all switches on but neither device opened, the file
// records NFC as on while nfc_available stays false.
TEST_F(AdminSettingsTest, AvailabilityIsTheSwitchAndTheDeviceOpenedAtStartUp) {
  struct Case {
    bool pin, nfc, fingerprint, reader, worker;
  };
  const Case cases[] = {
      {true, true, true, true, true},    {false, false, false, true, true}, {true, true, true, false, false},
      {false, true, false, true, false}, {true, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pin << c.nfc << c.fingerprint << c.reader << c.worker);
    state_->set_admin_pin_enabled(c.pin);
    state_->set_admin_nfc_enabled(c.nfc);
    state_->set_admin_fingerprint_enabled(c.fingerprint);
    // Calls the handler directly; it takes the switches from the window's state set just above.
    handler(c.reader, c.worker)();
    EXPECT_EQ(state_->pin_available(), c.pin);
    EXPECT_EQ(state_->nfc_available(), c.nfc && c.reader);
    EXPECT_EQ(state_->fingerprint_available(), c.fingerprint && c.worker);
    const auto reread = config::load_config(path_);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread->auth.nfc_enabled, c.nfc) << "the file records the switch, not the availability";
  }
}

// The language is changed only in the shared settings while the file still says de. The save must
// therefore start from the shared copy, or the earlier change would be lost.
TEST_F(AdminSettingsTest, AnEarlierSaveOfTheRunIsKept) {
  saved_->ui.language = "en";  // what a language change saved earlier in this run
  state_->set_admin_pin_enabled(false);
  handler(true, true)();
  const auto reread = config::load_config(path_);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread->ui.language, "en");
  EXPECT_FALSE(saved_->auth.pin_enabled) << "the shared copy holds what was saved";
}

// The system tab's language buttons with the program's language handler: the choice reaches the
// file and the hint shows; a later save of the switches keeps it.
TEST_F(AdminSettingsTest, ChoosingEnglishWritesTheLanguageAndShowsTheHint) {
  // Both handlers get the same saved_, which is what lets the later save of the switches keep the
  // language.
  state_->on_language_selected(OnLanguageChanged(channel_.sender, saved_, harness_->main().as_weak()));
  state_->on_save_admin_settings(handler(true, true));
  state_->set_current_screen(ui::Screen::none);
  QObject* tab = harness_->create_qml(QStringLiteral("AdminSystemTab { x: 240; y: 64; width: 784; height: 536 }"));
  ASSERT_NE(tab, nullptr);
  harness_->settle();
  // Absent before the choice, so finding it after the click shows that the click brought it up.
  EXPECT_EQ(tab->findChild<QObject*>(QStringLiteral("AdminRestartHint")), nullptr);
  auto* english = tab->findChild<QQuickItem*>(QStringLiteral("language_en"));
  harness_->click(english->mapToScene({50, 20}).toPoint());
  harness_->settle();
  // Read from the file straight after the click: choosing a language is stored without pressing
  // Save.
  EXPECT_EQ(config::load_config(path_)->ui.language, "en");
  EXPECT_NE(tab->findChild<QObject*>(QStringLiteral("AdminRestartHint")), nullptr);
  EXPECT_EQ(tab->findChild<QObject*>(QStringLiteral("system_title"))->property("text").toString(),
            QStringLiteral("System Information"));

  state_->set_admin_pin_enabled(false);
  state_->save_admin_settings();
  const auto reread = config::load_config(path_);
  EXPECT_EQ(reread->ui.language, "en") << "the save of the switches keeps the language saved before";
  EXPECT_FALSE(reread->auth.pin_enabled);
}

TEST_F(AdminSettingsTest, AFailedWriteChangesNoFlag) {
  // Without a path the save fails before anything can be written.
  saved_->config_path.reset();
  // The flag is on while the switch is off, so a handler that applied the switches despite the
  // failure would turn it off and be noticed.
  state_->set_pin_available(true);
  state_->set_admin_pin_enabled(false);
  core::log::Capture capture;
  handler(true, true)();
  EXPECT_TRUE(state_->pin_available());
  // The shared copy must stay as it was too, or the next successful save would write the change
  // that failed here.
  EXPECT_TRUE(saved_->auth.pin_enabled) << "nothing saved, nothing kept";
  EXPECT_EQ(tones(), Tones{hardware::BuzzerPattern::Error});
  EXPECT_EQ(capture.messages(core::log::Level::error, "velko_time_terminal_client::callbacks"),
            std::vector<std::string>{"Failed to save admin settings: No config file path set - cannot save"});
}

}  // namespace
}  // namespace callbacks
