// A text of the real window's QML, bound to the text global, follows the language applied to the
// window: German at start, English once "en" is applied, and still English after "de".
#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include "support/ui/harness.h"
#include "ui/apply_translations.h"
#include "ui/translation_global.h"

namespace ui {
namespace {

struct Bound {
  const char* binding;
  const char* german;
  const char* english;
};

// `delete` is reached by index: it cannot be a declared property, and QML must still see it.
const Bound kBindings[] = {
    {"TranslationGlobal.back", "Zur\u00fcck", "Back"},
    {"TranslationGlobal[\"delete\"]", "L\u00f6schen", "Delete"},
    {"TranslationGlobal.support_port", "Tunnel Port", "Support PIN"},
};

TEST(TranslatedTextInQml, FollowsTheAppliedLanguage) {
  auto harness = testing::Harness::start();
  ASSERT_NE(harness, nullptr);

  std::vector<QObject*> texts;
  for (const auto& bound : kBindings) {
    QObject* text = harness->create_qml(
        QStringLiteral("Text { textFormat: Text.PlainText; text: %1 }").arg(QString::fromUtf8(bound.binding)));
    ASSERT_NE(text, nullptr) << bound.binding;
    texts.push_back(text);
  }
  const auto expect_texts = [&](bool english, const char* stage) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const Bound& bound = kBindings[i];
      EXPECT_EQ(texts[i]->property("text").toString().toStdString(), english ? bound.english : bound.german)
          << stage << ": " << bound.binding;
    }
  };

  expect_texts(false, "at start");

  ASSERT_TRUE(apply_translations(harness->main(), "en").ok());
  harness->settle();
  expect_texts(true, "after en");

  ASSERT_TRUE(apply_translations(harness->main(), "de").ok());
  harness->settle();
  expect_texts(true, "after de");
}

// Each of the 143 keys is a property QML can bind by name, `delete` included; none is shadowed by a
// member of the object that holds the texts.
TEST(TranslatedTextInQml, EveryKeyIsBoundByName) {
  auto harness = testing::Harness::start();
  ASSERT_NE(harness, nullptr);
  QString properties;
  for (const auto& entry : TranslationGlobal::defaults()) {
    properties += QStringLiteral("property string k_%1: TranslationGlobal.%1\n")
                      .arg(QString::fromUtf8(entry.key.data(), static_cast<qsizetype>(entry.key.size())));
  }
  QObject* bound = harness->create_qml(QStringLiteral("QtObject {\n%1}").arg(properties));
  ASSERT_NE(bound, nullptr);
  const TranslationGlobal& texts = *harness->main().translation_global();
  const auto expect_all_bound = [&](const char* stage) {
    for (const auto& entry : TranslationGlobal::defaults()) {
      const QByteArray name = QByteArray("k_") + QByteArray(entry.key.data(), static_cast<qsizetype>(entry.key.size()));
      EXPECT_EQ(bound->property(name.constData()).toString(), texts.text(entry.key)) << stage << ": " << entry.key;
    }
  };
  expect_all_bound("at start");
  ASSERT_TRUE(apply_translations(harness->main(), "en").ok());
  EXPECT_EQ(bound->property("k_delete").toString(), QStringLiteral("Delete"));
  expect_all_bound("after en");
}

}  // namespace
}  // namespace ui
