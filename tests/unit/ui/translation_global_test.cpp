// The UI's text global and the application of a language to it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaProperty>
#include <QSignalSpy>

#include <map>
#include <memory>
#include <string>

#include "core/logging.h"
#include "translations/translations.h"
#include "ui/apply_translations.h"
#include "ui/translation_global.h"
#include "unit/translations/expected_texts.h"

namespace ui {
namespace {

using core::log::Level;
using translations::testing::expected_text;
using translations::testing::expected_texts;

// Checks the text global of the UI before and after a language is applied to it. A new global
// holds built-in German texts. Applying "en" or an unknown code overwrites them from a catalogue,
// while "de" leaves the global as it is. Most comparisons turn the global into a key-to-text map
// and set it against the shared table of expected texts; captured log messages under this target
// show which path was taken. Every test gets its own global from the fixture, but the logger level
// outlasts a test, so the fixture sets it around each one.
constexpr std::string_view kTarget = "velko_time_terminal_client::translations";

std::string utf8(const QString& text) {
  return text.toStdString();
}

class TranslationGlobalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt allows one application object per process, so an existing one is kept. The object holds
    // on to argc and argv by reference, which is why they are static and live as long as it does.
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "translation_global_test";
      static char* argv[] = {name, nullptr};
      static QCoreApplication app(argc, argv);
    }
  }
  // Two tests expect debug messages, which spdlog drops while the logger stands at a higher level.
  void SetUp() override { core::log::get(kTarget)->set_level(spdlog::level::debug); }
  void TearDown() override { core::log::get(kTarget)->set_level(spdlog::level::info); }

  // Every text, by key, as the global holds it now.
  std::map<std::string, std::string> snapshot() const {
    // Walking the global's own keys makes an extra key show up in a comparison as clearly as a
    // missing one. The sorted map takes the order of the keys out of it.
    std::map<std::string, std::string> texts;
    for (const QString& key : global_.keys()) {
      texts[utf8(key)] = utf8(global_.value(key).toString());
    }
    return texts;
  }

  // The catalogue of `language`, by key.
  static std::map<std::string, std::string> catalogue_texts(const std::string& language) {
    std::map<std::string, std::string> texts;
    for (const auto& row : expected_texts()) {
      // Any code but "en" selects the German column, so callers pass "en" or "de".
      texts[row.key] = language == "en" ? row.english : row.german;
    }
    return texts;
  }

  TranslationGlobal global_{nullptr};
};

TEST_F(TranslationGlobalTest, StartsWithTheBuiltInGermanTexts) {
  EXPECT_EQ(global_.count(), 143);
  EXPECT_EQ(utf8(global_.text("app_title")), "Time Terminal");
  EXPECT_EQ(utf8(global_.text("back")), "Zur\u00fcck");
  EXPECT_EQ(utf8(global_.text("enter_pin")), "PIN eingeben");
  EXPECT_EQ(utf8(global_.text("delete")), "L\u00f6schen");
  EXPECT_EQ(utf8(global_.text("support_port")), "Tunnel Port");
  EXPECT_EQ(utf8(global_.text("update_starting")), "System Update wird gestartet...");
}

// The built-in texts are the German catalogue's, key for key, apart from two deliberate ones.
TEST_F(TranslationGlobalTest, BuiltInTextsAreTheGermanCatalogueExceptTwo) {
  auto expected = catalogue_texts("de");
  ASSERT_EQ(expected.size(), 143u);
  // The catalogue has "Support PIN" here, and two trailing line breaks after the update text.
  // Replacing both turns the catalogue into the expected built-in set.
  expected["support_port"] = "Tunnel Port";
  expected["update_starting"] = "System Update wird gestartet...";
  EXPECT_EQ(snapshot(), expected);

  // The count reveals a repeated key in the defaults, which the map of a snapshot would merge into
  // one entry. A key the catalogue lacks makes at() throw and so fails the test.
  std::size_t i = 0;
  for (const auto& entry : TranslationGlobal::defaults()) {
    EXPECT_EQ(expected.at(std::string(entry.key)), entry.text) << entry.key;
    ++i;
  }
  EXPECT_EQ(i, 143u);
}

TEST_F(TranslationGlobalTest, ApplyingEnglishWritesEveryText) {
  const core::log::Capture capture;
  ASSERT_TRUE(apply_translations(global_, "en").ok());
  EXPECT_EQ(snapshot(), catalogue_texts("en"));
  EXPECT_EQ(utf8(global_.text("support_port")), "Support PIN");
  EXPECT_EQ(utf8(global_.text("app_title")), "Time Terminal");
  // Comparing the whole list also fails on a second debug message under this target.
  EXPECT_EQ(capture.messages(Level::debug, kTarget), std::vector<std::string>{"Loaded embedded 'en' translations"});
}

TEST_F(TranslationGlobalTest, ApplyingGermanWritesNothingAndReadsNoCatalogue) {
  // English goes in first so that a skipped write is visible: after "de" the texts must still be
  // English. Applying "de" therefore does not switch a global back to German.
  ASSERT_TRUE(apply_translations(global_, "en").ok());
  const auto english = snapshot();

  const core::log::Capture capture;
  ASSERT_TRUE(apply_translations(global_, "de").ok());
  EXPECT_EQ(snapshot(), english);
  EXPECT_EQ(capture.messages(Level::debug, kTarget),
            std::vector<std::string>{"Using the built-in German texts of the UI"});

  // On a new global "Tunnel Port" has to survive; "Support PIN" would mean that the German
  // catalogue had been written.
  TranslationGlobal fresh{nullptr};
  ASSERT_TRUE(apply_translations(fresh, "de").ok());
  EXPECT_EQ(utf8(fresh.text("support_port")), "Tunnel Port");
}

TEST_F(TranslationGlobalTest, ApplyingAnUnknownCodeWritesTheGermanCatalogue) {
  const core::log::Capture capture;
  // An unknown code is no error, but it does not act like "de" either: the catalogue is written,
  // so both texts that differ from the built-in ones change.
  ASSERT_TRUE(apply_translations(global_, "fr").ok());
  EXPECT_EQ(snapshot(), catalogue_texts("de"));
  EXPECT_EQ(utf8(global_.text("support_port")), "Support PIN");
  EXPECT_EQ(utf8(global_.text("update_starting")), "System Update wird gestartet...\n\n");
  EXPECT_EQ(capture.messages(Level::warn, kTarget),
            std::vector<std::string>{"Unknown language 'fr', falling back to German"});
}

TEST_F(TranslationGlobalTest, PushWritesEachTextUnderItsOwnKey) {
  auto catalogue = translations::parse_translations("en");
  ASSERT_TRUE(catalogue.ok());
  // delete and or are reserved words in C++, so the fields end in an underscore while the keys do
  // not. The made-up values show that each field reaches its own key.
  catalogue.value().general.delete_ = "Remove";
  catalogue.value().general.or_ = "either";
  catalogue.value().admin_support.key_registered_success = "line one\nline two";
  push_translations_to_ui(global_, catalogue.value());
  EXPECT_EQ(utf8(global_.text("delete")), "Remove");
  EXPECT_EQ(utf8(global_.text("or")), "either");
  EXPECT_EQ(utf8(global_.text("key_registered_success")), "line one\nline two");
  EXPECT_EQ(utf8(global_.text("error")), "Error");
}

// Bindings follow a text through the notify signal of its property; setting the same text again
// does not fire it.
TEST_F(TranslationGlobalTest, ChangingATextNotifiesItsPropertyOnly) {
  const QMetaObject* meta = global_.metaObject();
  const QMetaProperty back = meta->property(meta->indexOfProperty("back"));
  const QMetaProperty cancel = meta->property(meta->indexOfProperty("cancel"));
  // indexOfProperty gives -1 for an unknown name, and the property made from that has no notify
  // signal. The check stops the test before a spy is built on it.
  ASSERT_TRUE(back.hasNotifySignal());
  QSignalSpy back_changed(&global_, back.notifySignal());
  QSignalSpy cancel_changed(&global_, cancel.notifySignal());

  EXPECT_TRUE(global_.set_text("back", "Back"));
  EXPECT_EQ(back.read(&global_).toString(), QStringLiteral("Back"));
  EXPECT_EQ(back_changed.count(), 1);
  // The result says that the key is known, not that the text changed: it is true again here, while
  // the signal count stays at 1.
  EXPECT_TRUE(global_.set_text("back", "Back"));
  EXPECT_EQ(back_changed.count(), 1);
  EXPECT_EQ(cancel_changed.count(), 0);
}

TEST_F(TranslationGlobalTest, UnknownKeysAreRefusedAndAddNothing) {
  // Keys are flat and case-sensitive, so neither a section prefix nor a capital letter finds
  // "back".
  EXPECT_FALSE(global_.set_text("general.back", "x"));
  EXPECT_FALSE(global_.set_text("Back", "x"));
  EXPECT_FALSE(global_.set_text("", "x"));
  EXPECT_EQ(global_.count(), 143);
  EXPECT_TRUE(global_.text("nothing").isEmpty());
}

// Only the program writes texts; a write through the property system (as from QML) is ignored.
TEST_F(TranslationGlobalTest, WritesThroughThePropertySystemAreIgnored) {
  global_.setProperty("back", QStringLiteral("Hacked"));
  EXPECT_EQ(utf8(global_.text("back")), "Zur\u00fcck");
}

}  // namespace
}  // namespace ui
