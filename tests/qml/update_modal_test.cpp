// The update modal's content: header, output area that follows its newest line, the please-wait
// line while running, and afterwards the close button and the footer with its restart button,
// with pixels of each state and the window's handlers of its two requests.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include <memory>
#include <string>

#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/apply_translations.h"

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace ui {
namespace {

using testing::blend;
using testing::Harness;
using testing::near;

// Black with alpha 192, which lets 63/255 of what lies behind show through, about a quarter.
const QColor kDim(0, 0, 0, 192);
const QColor kPanel(0x1e, 0x29, 0x3b);
const QColor kOutput(0x0d, 0x11, 0x17);
const QColor kBlue(0x3b, 0x82, 0xf6);
const QColor kSlate(0x33, 0x41, 0x55);
const QColor kYellow(0xea, 0xb3, 0x08);
const QColor kRed(0xef, 0x44, 0x44);
// The check icon's colour, used to prove that it is absent after a failure.
const QColor kGreen(0x22, 0xc5, 0x5e);
const QColor kTitle(0xf1, 0xf5, 0xf9);

// Drives the modal through AppState alone: the tests set the flags and the log that an update
// would set, then look at items and pixels. No update runs.
class UpdateModalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
    state_ = harness_->main().app_state_global();
    // Without a screen behind the modal, the dimmed backdrop has one plain colour that a pixel
    // test can predict.
    state_->set_current_screen(Screen::none);
  }

  // Opens the modal as the update's start handler does.
  void open_running() {
    // Log and running flag are set before the modal becomes visible, so it opens in the running
    // state. The failed and reboot flags are left as they are, so a test that opens the modal
    // again relies on the close before it.
    state_->set_update_log(QStringLiteral("System Update wird gestartet...\n\n"));
    state_->set_update_running(true);
    state_->set_update_modal_visible(true);
    harness_->settle();
  }

  // Ends the update with success: appends to the log instead of replacing it and leaves the failed
  // flag alone. A test of a failure sets its flags itself.
  void finish(bool reboot) {
    state_->set_update_running(false);
    state_->set_update_log(state_->update_log() + QStringLiteral("\n✓ Update erfolgreich abgeschlossen!"));
    state_->set_update_reboot_required(reboot);
    harness_->settle();
  }

  // Null when no such item exists, which is how the tests check that a part is absent.
  QQuickItem* item(const char* name) const {
    return qobject_cast<QQuickItem*>(harness_->find(QString::fromLatin1(name)));
  }
  // Measured from the panel's corner, so the expected numbers do not depend on where the panel
  // stands in the window. The item and the panel must both exist.
  QPointF in_panel(const char* name) const { return item(name)->mapToItem(item("update_panel"), {0, 0}); }
  // In scene coordinates, as the harness's clicks and pixel reads take them.
  QPoint centre(const char* name) const {
    const QQuickItem* it = item(name);
    return it->mapToScene({it->width() / 2, it->height() / 2}).toPoint();
  }

  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
};

TEST_F(UpdateModalTest, WhileRunningItShowsThePleaseWaitLineAndCannotBeClosed) {
  open_running();
  ASSERT_NE(item("UpdateModalContent"), nullptr);
  // A panel of 700 by 450 centred in the 1024 by 600 window: (1024 - 700) / 2 = 162 and (600 -
  // 450) / 2 = 75.
  EXPECT_EQ(item("update_panel")->mapToScene({0, 0}), QPointF(162, 75));
  EXPECT_NE(item("UpdateModalStatusLine"), nullptr);
  EXPECT_EQ(item("UpdateModalCloseButton"), nullptr);
  EXPECT_EQ(item("UpdateModalFooter"), nullptr);
  EXPECT_EQ(item("update_title")->property("text").toString(), QStringLiteral("System Update läuft..."));
  EXPECT_EQ(item("update_state_icon")->property("name").toString(), QStringLiteral("clock"));
  EXPECT_EQ(item("update_status_text")->property("text").toString(), QStringLiteral("Bitte warten..."));
  const QQuickItem* status = item("update_status_text");
  // Centred in the 652 pixels between the paddings of 24. A text 200 wide would start at 24 + 226
  // = 250.
  EXPECT_EQ(status->mapToItem(item("update_panel"), {0, 0}).x(), 24 + (652 - status->width()) / 2);
  EXPECT_EQ(status->mapToItem(item("update_panel"), {0, 0}).y() + status->height(), 450 - 24);
  const QQuickItem* area = item("update_output_area");
  // The header's height depends on the font, so it is read and not assumed. With 36 the area
  // starts at 24 + 36 + 16 = 76.
  EXPECT_EQ(in_panel("update_output_area").y(), 24 + item("update_header")->height() + 16);
  EXPECT_EQ(area->y() + area->height() + 16, 450 - 24 - status->height());

  // Pixels: dimmed backdrop, panel, output area, the log's first line.
  EXPECT_TRUE(near(harness_->pixel({40, 300}), blend(kDim, QColor(0x0f, 0x17, 0x2a))));
  // x = 170 is 8 pixels inside the panel's left edge, within the padding of 24, where no content
  // is drawn.
  EXPECT_TRUE(near(harness_->pixel({170, 300}), kPanel));
  // Near the bottom of the area, which the short starting log does not reach, so no glyph disturbs
  // the colour.
  EXPECT_TRUE(near(harness_->pixel({162 + 24 + 300, static_cast<int>(75 + area->y() + area->height() - 4)}), kOutput));

  // Left of the panel, so on the backdrop. While the update runs, neither this click nor the one
  // on the panel may close the modal.
  harness_->click({40, 300});
  harness_->click({400, 100});  // on the panel
  EXPECT_TRUE(state_->update_modal_visible());
}

TEST_F(UpdateModalTest, AfterSuccessTheCloseButtonsEmptyTheLogAndHideTheModal) {
  open_running();
  finish(false);
  EXPECT_EQ(item("UpdateModalStatusLine"), nullptr);
  ASSERT_NE(item("UpdateModalCloseButton"), nullptr);
  ASSERT_NE(item("UpdateModalFooter"), nullptr);
  EXPECT_EQ(item("UpdateModalRestartButton"), nullptr);
  EXPECT_EQ(item("update_title")->property("text").toString(), QStringLiteral("Update abgeschlossen"));
  EXPECT_EQ(item("update_state_icon")->property("name").toString(), QStringLiteral("check"));
  // 616 leaves 36 of the 652 inner pixels, so the button sits at the right end of the header.
  EXPECT_EQ(in_panel("UpdateModalCloseButton"), QPointF(24 + 616, 24));
  // 246 on either side of a button 160 wide makes up the 652 inner pixels.
  EXPECT_EQ(in_panel("update_close_button"), QPointF(24 + 246, 450 - 24 - 44));
  // The exact numbers hold for a header of 36 alone, and another font may give a different height.
  // Then the area runs from 76 to 366, which is 16 above the footer at 382.
  if (item("update_header")->height() == 36) {
    EXPECT_EQ(in_panel("update_output_area").y(), 76);
    EXPECT_EQ(item("update_output_area")->height(), 290);
  }
  // Read 70 pixels right of the centre, beside the label, so that the button's own colour is hit.
  EXPECT_TRUE(near(harness_->pixel(centre("update_close_button") + QPoint(70, 0)), kBlue)) << "close is blue";

  harness_->click(centre("update_close_button"));
  harness_->settle();
  EXPECT_FALSE(state_->update_modal_visible());
  EXPECT_EQ(state_->update_log(), QString());
  EXPECT_FALSE(state_->update_reboot_required());
  EXPECT_EQ(item("UpdateModalContent"), nullptr);

  // Opened again for each further way to close: first the backdrop, then the header's button. The
  // last round sets the reboot flag, so that its clearing is really seen.
  open_running();
  finish(false);
  harness_->click({40, 300});  // the backdrop closes a finished update
  EXPECT_FALSE(state_->update_modal_visible());
  open_running();
  finish(true);
  harness_->click(centre("UpdateModalCloseButton"));
  EXPECT_FALSE(state_->update_modal_visible());
  EXPECT_FALSE(state_->update_reboot_required());
}

TEST_F(UpdateModalTest, ARequiredRebootAddsTheRestartButtonWhichHidesTheModalAndAsksOnce) {
  int reboots = 0;
  // The order is checked inside the handler, at the moment of the request; after the click it
  // could no longer be told.
  state_->on_request_reboot([&] {
    EXPECT_FALSE(state_->update_modal_visible()) << "the modal goes first";
    ++reboots;
  });
  open_running();
  finish(true);
  ASSERT_NE(item("UpdateModalRestartButton"), nullptr);
  // Both buttons are centred as one group: 148 + 160 + 16 = 324, where the restart button starts,
  // and 180 more leave 148 on the right.
  EXPECT_EQ(in_panel("update_close_button").x(), 24 + 148);
  EXPECT_EQ(in_panel("UpdateModalRestartButton").x(), 24 + 324);
  // Takes the pointer off the buttons and waits, so that neither hover nor a running colour fade
  // changes the pixels.
  harness_->move({5, 5});
  QTest::qWait(250);
  // Close gives up its blue when the restart button stands beside it; in the tests without a
  // reboot it is blue.
  EXPECT_TRUE(near(harness_->pixel(centre("update_close_button") + QPoint(70, 0)), kSlate));
  EXPECT_TRUE(near(harness_->pixel(centre("UpdateModalRestartButton") + QPoint(80, 0)), kYellow));
  EXPECT_EQ(item("UpdateModalRestartButton")->property("text").toString(), QStringLiteral("Neustart"));

  harness_->click(centre("UpdateModalRestartButton"));
  harness_->settle();
  EXPECT_EQ(reboots, 1);
  EXPECT_FALSE(state_->update_modal_visible());
  EXPECT_TRUE(state_->update_reboot_required()) << "only close clears the flag";
  EXPECT_FALSE(state_->update_log().isEmpty());
}

TEST_F(UpdateModalTest, AFailedUpdateShowsTheErrorInTheHeaderAndOnlyTheCloseButton) {
  open_running();
  // Sets the flags by hand because finish() would add the success line to the log.
  state_->set_update_running(false);
  state_->set_update_failed(true);
  state_->set_update_log(state_->update_log() + QStringLiteral("\n✗ Fehler: apt-get update failed"));
  harness_->settle();
  EXPECT_EQ(item("update_state_icon")->property("name").toString(), QStringLiteral("close"));
  EXPECT_EQ(item("UpdateModalRestartButton"), nullptr);
  EXPECT_TRUE(near(harness_->pixel({170, 300}), kPanel));
  EXPECT_TRUE(near(harness_->pixel(centre("update_close_button") + QPoint(70, 0)), kBlue));
  EXPECT_TRUE(
      item("update_log_text")->property("text").toString().endsWith(QStringLiteral("✗ Fehler: apt-get update failed")));

  // The header's icon in red, never the green check, and the catalogue's error word, in both languages.
  for (const char* language : {"de", "en"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(apply_translations(harness_->main(), language).ok());
    harness_->settle();
    // Compared through std::string, since == on two const char pointers would compare addresses
    // and not the letters.
    EXPECT_EQ(item("update_title")->property("text").toString(),
              QString::fromLatin1(language == std::string("de") ? "Fehler" : "Error"));
    // One picture serves both pixel loops, so they judge the same frame.
    const QImage picture = harness_->grab();
    const QRect icon(item("update_state_icon")->mapToScene({0, 0}).toPoint(), QSize(24, 24));
    int red = 0;
    int green = 0;
    // QRect::bottom() is top + height - 1, so <= visits exactly 24 rows, for example 100 to 123.
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
      for (int x = icon.left(); x <= icon.right(); ++x) {
        red += near(picture.pixelColor(x, y), kRed, 3) ? 1 : 0;
        // The wide tolerance of 60 also catches green that is blended at the edges, whereas red
        // must match within 3.
        green += near(picture.pixelColor(x, y), kGreen, 60) ? 1 : 0;
      }
    }
    EXPECT_GT(red, 20) << "the error icon is #ef4444";
    EXPECT_EQ(green, 0) << "no trace of the check's green";
    // The title's glyphs are drawn: some pixel of its box is near its colour.
    const QQuickItem* title = item("update_title");
    const QRect box(title->mapToScene({0, 0}).toPoint(), title->size().toSize());
    int ink = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
      for (int x = box.left(); x <= box.right(); ++x) ink += near(picture.pixelColor(x, y), kTitle, 10) ? 1 : 0;
    }
    EXPECT_GT(ink, 10);
    EXPECT_LT(box.width(), 90) << "the short error word, not \"Update abgeschlossen\"";
  }
}

TEST_F(UpdateModalTest, ASuccessAfterAFailureShowsTheCheckAgain) {
  open_running();
  // Passes through the failed state first, so that the check and title below have to come back
  // from the error and are not just left over.
  state_->set_update_failed(true);
  state_->set_update_running(false);
  harness_->settle();
  state_->set_update_failed(false);
  harness_->settle();
  EXPECT_EQ(item("update_state_icon")->property("name").toString(), QStringLiteral("check"));
  EXPECT_EQ(item("update_title")->property("text").toString(), QStringLiteral("Update abgeschlossen"));
}

TEST_F(UpdateModalTest, TheOutputAreaKeepsTheNewestLineInView) {
  open_running();
  auto* scroller = item("update_log_scroller");
  // The short starting log fits into the area, so there is nothing to scroll yet.
  EXPECT_EQ(scroller->property("contentY").toReal(), 0);
  QString log;
  for (int i = 0; i < 60; ++i) {
    log += QStringLiteral("line %1\n").arg(i);
    // Set after each line, as an update's output grows, with no settling in between: following the
    // end must also work for a quick burst.
    state_->set_update_log(log);
  }
  harness_->settle();
  const qreal content = scroller->property("contentHeight").toReal();
  // 24 more than the text, the same margin that the width has: 652 - 628 = 24.
  EXPECT_EQ(content, item("update_log_text")->height() + 24);
  // Without this the next check would prove nothing, because a log that fits has no end to scroll
  // to.
  EXPECT_GT(content, scroller->height());
  // Scrolled to the very end: with a content of 1000 and an area of 290, contentY is 710.
  EXPECT_EQ(scroller->property("contentY").toReal(), content - scroller->height());
  // A long line wraps inside the 628-pixel text; the area never scrolls sideways.
  state_->set_update_log(log + QString(QStringLiteral("word ")).repeated(200));
  harness_->settle();
  EXPECT_EQ(item("update_log_text")->width(), 628);
  EXPECT_LE(item("update_log_text")->property("contentWidth").toReal(), 628);
  EXPECT_EQ(scroller->property("contentY").toReal(), scroller->property("contentHeight").toReal() - scroller->height());
  // When the update ends, the area changes its height and the end stays in view.
  state_->set_update_running(false);
  harness_->settle();
  // The same content in an area that shrinks from 310 to 290, for example, needs contentY to go
  // from 690 to 710, although no new line arrived.
  EXPECT_EQ(scroller->property("contentY").toReal(), scroller->property("contentHeight").toReal() - scroller->height());
}

TEST_F(UpdateModalTest, TitlesFollowEnglishAtOnce) {
  open_running();
  ASSERT_TRUE(apply_translations(harness_->main(), "en").ok());
  // Read without settling first, so the open modal has to take the new language directly.
  EXPECT_EQ(item("update_title")->property("text").toString(), QStringLiteral("System Update running..."));
  EXPECT_EQ(item("update_status_text")->property("text").toString(), QStringLiteral("Please wait..."));
  finish(true);
  EXPECT_EQ(item("update_title")->property("text").toString(), QStringLiteral("Update complete"));
  EXPECT_EQ(item("update_close_button")->property("text").toString(), QStringLiteral("Close"));
  EXPECT_EQ(item("UpdateModalRestartButton")->property("text").toString(), QStringLiteral("Restart"));
}

}  // namespace
}  // namespace ui
