// Choosing the document for a language code, and looking single texts up by key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/logging.h"
#include "expected_texts.h"
#include "translations/translations.h"

namespace translations {
namespace {

using core::log::Level;
using testing::expected_text;

// The level changes and the captured messages below are tied to this one log target.
constexpr std::string_view kTarget = "velko_time_terminal_client::translations";

// Each test gets its own capture, which exists before SetUp runs and so sees the whole test body.
class Lookup : public ::testing::Test {
 protected:
  // At the info level the "Loaded embedded" lines would be dropped before the capture could see
  // them.
  void SetUp() override { core::log::get(kTarget)->set_level(spdlog::level::debug); }
  // The logger is shared by the whole program, so its level is put back for the tests that follow.
  void TearDown() override { core::log::get(kTarget)->set_level(spdlog::level::info); }

  std::vector<std::string> warnings() const { return capture_.messages(Level::warn, kTarget); }
  std::vector<std::string> debugs() const { return capture_.messages(Level::debug, kTarget); }

  core::log::Capture capture_;
};

using Strings = std::vector<std::string>;

TEST_F(Lookup, KnownCodesLoadTheirDocumentWithOnlyTheDebugLine) {
  for (const std::string code : {"de", "en"}) {
    auto catalogue = parse_translations(code);
    ASSERT_TRUE(catalogue.ok());
    // One text that differs between the languages is enough to tell which document was loaded.
    EXPECT_EQ(catalogue.value().idle.enter_pin, expected_text("enter_pin", code));
    EXPECT_EQ(catalogue.value().admin_support.support_port, "Support PIN");
  }
  // The list covers both turns of the loop, in order, and allows no further debug line.
  EXPECT_EQ(debugs(), (Strings{"Loaded embedded 'de' translations", "Loaded embedded 'en' translations"}));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Lookup, UnknownCodesFallBackToGermanWithAWarningNamingTheCode) {
  // Codes are compared exactly: other letter case, a region suffix, a trailing space and an empty
  // code all count as unknown.
  for (const std::string code : {"fr", "DE", "de-DE", "de ", "", "EN"}) {
    // A capture inside the loop starts empty, so the counts below concern this code alone.
    const core::log::Capture capture;
    auto catalogue = parse_translations(code);
    ASSERT_TRUE(catalogue.ok()) << code;
    EXPECT_EQ(catalogue.value().idle.enter_pin, "PIN eingeben") << code;
    // The warning comes first, then the debug line names the code as passed.
    EXPECT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.messages(Level::warn, kTarget),
              Strings{"Unknown language '" + code + "', falling back to German"});
    // The debug line does not reveal the fallback: for "fr" it reads "Loaded embedded 'fr'
    // translations" although the German document was used.
    EXPECT_EQ(capture.messages(Level::debug, kTarget), Strings{"Loaded embedded '" + code + "' translations"});
    // The two lists by level cannot show which line came first; index 0 of all lines can.
    EXPECT_NE(capture.lines().at(0).find("Unknown language"), std::string::npos);
  }
}

TEST_F(Lookup, TranslateAnswersTheNineteenMessageKeysInBothLanguages) {
  const Strings keys = {"not_connected",
                        "never",
                        "clocked_in",
                        "clocked_out",
                        "break_started",
                        "break_ended",
                        "auth_failed",
                        "error_prefix",
                        "fingerprint_not_available",
                        "no_user_logged_in",
                        "invalid_user_id",
                        "registration_failed",
                        "could_not_start_registration",
                        "timeout",
                        "unknown_error",
                        "admin_pin_invalid",
                        "update_starting",
                        "update_success",
                        "reboot_required"};
  ASSERT_EQ(keys.size(), 19u);
  for (const std::string language : {"de", "en"}) {
    for (const auto& key : keys) {
      const std::string text = translate(language, key);
      EXPECT_EQ(text, expected_text(key, language)) << language << " " << key;
      // An unknown key comes back unchanged, so a text equal to its key would mean that translate
      // did not recognise it.
      EXPECT_NE(text, key);
    }
  }
  EXPECT_EQ(translate("en", "clocked_in"), "Successfully clocked in!");
  EXPECT_EQ(translate("de", "clocked_in"), "Erfolgreich eingestempelt!");
  // Translate hands out the resolved text, with real line breaks at its end.
  EXPECT_EQ(translate("en", "update_starting"), "Starting system update...\n\n");
  EXPECT_EQ(translate("de", "admin_pin_invalid"), "PIN muss genau 6 Ziffern haben");
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Lookup, TranslateWithAnUnknownCodeAnswersInGermanAfterTheWarning) {
  EXPECT_EQ(translate("fr", "clocked_in"), "Erfolgreich eingestempelt!");
  // Exactly one warning per call is expected; the text itself gives no sign that the language was
  // replaced.
  EXPECT_EQ(warnings(), Strings{"Unknown language 'fr', falling back to German"});
  EXPECT_EQ(debugs(), Strings{"Loaded embedded 'fr' translations"});
}

TEST_F(Lookup, TranslateReturnsOtherKeysUnchanged) {
  // Some of these, such as "enter_pin" and "support_port", are catalogue keys but do not belong to
  // the nineteen that translate answers. A table prefix or other letter case also prevents a
  // match, and an empty key gives an empty text.
  for (const std::string key :
       {"success.clocked_in", "app_title", "enter_pin", "TIMEOUT", "", "admin_pin_changed", "support_port", "delete"}) {
    EXPECT_EQ(translate("en", key), key);
  }
}

TEST_F(Lookup, TranslateParsesTheDocumentOnEveryCall) {
  (void)translate("en", "never");
  (void)translate("en", "never");
  // Two equal lines show that the second call loaded the document again instead of reusing the
  // first result.
  EXPECT_EQ(debugs(), (Strings{"Loaded embedded 'en' translations", "Loaded embedded 'en' translations"}));
}

TEST_F(Lookup, BrokenDocumentIsReportedWithWhereItBroke) {
  const auto result = read_document("en", "[general]\napp_title = \"unterminated\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Failed to parse embedded en translations");
  ASSERT_EQ(result.error().causes().size(), 1u);
  // The column is left open, since it depends on where the TOML reader notices the missing quote.
  EXPECT_NE(result.error().causes()[0].find("at line 2 column"), std::string::npos) << result.error().causes()[0];
  // The failure is handed back in the result alone; nothing is logged for it.
  EXPECT_TRUE(capture_.lines().empty());
}

}  // namespace
}  // namespace translations
