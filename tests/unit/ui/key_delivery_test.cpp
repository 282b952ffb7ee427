// Keys of the on-screen keyboard reach the focused text field like hardware keys.
#include <gtest/gtest.h>
#include <QQuickItem>

#include "support/ui/harness.h"
#include "ui/key_delivery.h"
#include "ui/keyboard_global.h"

namespace ui {
namespace {

// The tests send text through deliver_key() and check the result on a QML TextInput, by its text
// and by a counter that the item raises itself. SetUp() starts the harness, creates the field and
// gives it active focus, in that order. The focus matters because deliver_key() receives just the
// window and the text, never the field. Two tests call it directly through type(), and the last
// one reaches it from QML through the window's keyboard callback.
class KeyDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = testing::Harness::start();
    // A fatal failure in SetUp() makes gtest skip the test body, so the tests use harness_ and
    // field_ without checking them.
    ASSERT_NE(harness_, nullptr);
    field_ = qobject_cast<QQuickItem*>(harness_->create_qml(QStringLiteral(
        "TextInput { property int accepted_count: 0; width: 300; height: 40; onAccepted: accepted_count += 1 }")));
    ASSERT_NE(field_, nullptr);
    field_->forceActiveFocus();
    ASSERT_TRUE(field_->hasActiveFocus());
  }

  void type(const QString& text) { deliver_key(harness_->main().window(), text); }

  std::unique_ptr<testing::Harness> harness_;
  QQuickItem* field_ = nullptr;
};

TEST_F(KeyDeliveryTest, LettersBackspaceAndReturnArriveAsKeys) {
  // "\x08" takes back the "x" before it, so ten keys leave eight characters.
  for (const char* key : {"W", "l", "a", "n", "x", "\x08", "-", "5", " ", "!"}) {
    type(QString::fromLatin1(key));
  }
  EXPECT_EQ(field_->property("text").toString(), QStringLiteral("Wlan-5 !"));
  EXPECT_EQ(field_->property("accepted_count").toInt(), 0);
  // Return leaves the text as it was, so the counter going from 0 to 1 is what shows that it
  // arrived.
  type(QStringLiteral("\n"));
  EXPECT_EQ(field_->property("accepted_count").toInt(), 1);
  EXPECT_EQ(field_->property("text").toString(), QStringLiteral("Wlan-5 !")) << "Return types nothing";
}

TEST_F(KeyDeliveryTest, TextBeyondLatinOneIsTypedAsItIs) {
  type(QStringLiteral("€"));
  type(QStringLiteral("ß"));
  EXPECT_EQ(field_->property("text").toString(), QStringLiteral("€ß"));
}

TEST_F(KeyDeliveryTest, AKeyboardHandlerThatDeliversTypesIntoTheField) {
  // The way the program wires the on-screen keyboard: its callback hands each text to the window.
  MainWindow& window = harness_->main();
  window.keyboard_global()->on_keyboard_key([&window](const QString& key) { deliver_key(window.window(), key); });
  harness_->run_qml(QStringLiteral("KeyboardGlobal.keyboard_key('o'); KeyboardGlobal.keyboard_key('k')"));
  EXPECT_EQ(field_->property("text").toString(), QStringLiteral("ok"));
}

}  // namespace
}  // namespace ui
