// The two enrolment dialogs as views of their step: texts, colours, icons and the cancel button for
// every step, the six progress dots, the centred column, and the red cancel pill.
#include <QQuickItem>
#include <QTest>

#include <array>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "ui/colors.h"

namespace ui {
namespace {

// Puts the enrolment dialogs into a given step through AppState and compares what they show with
// expected texts, colours and positions. Screen 8 is the fingerprint dialog and screen 9 the NFC
// one; the step is usually set before its screen is shown, and show(0) leaves the dialog between
// rows. Item properties give texts and geometry, while rendered pixels confirm the colours. Where
// a colour changes on a dialog already showing, finish_fades has to run before the final colour is
// compared. The colours below are the expected values shared by the tests.
const QColor kBlue(0x3b, 0x82, 0xf6);
const QColor kAmber(0xea, 0xb3, 0x08);
const QColor kGreen(0x22, 0xc5, 0x5e);
const QColor kRed(0xef, 0x44, 0x44);
const QColor kLight(0xf1, 0xf5, 0xf9);
// Serves both as the fill of a pending dot and as the ring around every dot.
const QColor kSlate(0x33, 0x41, 0x55);
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kChip(0x1e, 0x29, 0x3b);

// Converted to RGB because QColor equality also compares the colour model, and the constants above
// are RGB.
QColor colour_of(const QQuickItem* item) {
  return item->property("color").value<QColor>().toRgb();
}

class EnrollDialogsTest : public testing::ScreenFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up first. The name gives the chip a text whose width and colour can
    // be checked.
    ScreenFixture::SetUp();
    state_->set_user_name(QStringLiteral("Erika Muster"));
  }

  // This and icon_name use the item without a null check, so a dialog must be showing.
  std::string status_text() const { return item("enroll_status_text")->property("text").toString().toStdString(); }
  std::string icon_name() const { return item("enroll_status_icon")->property("name").toString().toStdString(); }
  // Counts the button as present if the item exists at all, even if it were hidden.
  bool has_cancel() const { return item("EnrollCancelButton") != nullptr; }
  QColor disc_pixel() {
    const QRectF disc = scene_rect("enroll_disc");
    // 12 px in from the left edge at half height is on the bare disc, as the icon begins only 35
    // px in.
    return pixel(disc.x() + 12, disc.center().y());
  }
};

struct FingerprintRow {
  int step;
  std::string text;
  const char* icon;
  QColor disc;
  QColor text_colour;
};

// Each capture takes three steps: place, capture, lift. Capture 3 has base 6 and so fills steps 6,
// 7 and 8. Capture 6 has no lift step, because 17 is already the saving step. That makes 6 * 3 - 1
// = 17 rows, and the four after the loop bring them to 21.
std::vector<FingerprintRow> fingerprint_table() {
  std::vector<FingerprintRow> rows;
  for (int capture = 1; capture <= 6; ++capture) {
    const int base = 3 * (capture - 1);
    const std::string place = "Finger auflegen (" + std::to_string(capture) + "/6)";
    rows.push_back({base, place, "fingerprint", kBlue, kLight});
    rows.push_back({base + 1, "Wird erfasst...", "fingerprint", kBlue, kLight});
    if (capture < 6) rows.push_back({base + 2, "Finger anheben", "fingerprint", kAmber, kAmber});
  }
  rows.push_back({17, "Wird gespeichert...", "fingerprint", kBlue, kLight});
  rows.push_back({18, "Erfolgreich registriert!", "check", kGreen, kGreen});
  rows.push_back({19, "Sensor antwortet nicht", "close", kRed, kRed});
  // One past the error step, the dialog looks as it does at step 0.
  rows.push_back({20, "Finger auflegen (1/6)", "fingerprint", kBlue, kLight});
  return rows;
}

TEST_F(EnrollDialogsTest, FingerprintDialogFollowsEveryStep) {
  // Set for all rows, so that the steps other than 19 also prove they do not show it.
  state_->set_error_message(QStringLiteral("Sensor antwortet nicht"));
  const auto rows = fingerprint_table();
  ASSERT_EQ(rows.size(), 21u);
  for (const FingerprintRow& row : rows) {
    SCOPED_TRACE(row.step);
    // The step changes while the dialog is away, so each row checks a dialog opened at that step
    // and not a change from the row before.
    show(0);
    state_->set_fingerprint_enroll_step(row.step);
    show(8);
    ASSERT_NE(item("FingerprintEnrollDialog"), nullptr);
    EXPECT_EQ(status_text(), row.text);
    EXPECT_EQ(icon_name(), row.icon);
    EXPECT_EQ(colour_of(item("enroll_status_text")), row.text_colour);
    EXPECT_TRUE(testing::near(disc_pixel(), row.disc));
    // Success is the only step without a cancel button; saving (17) and the error (19) keep it.
    EXPECT_EQ(has_cancel(), row.step != 18);
    EXPECT_EQ(harness_->find_all(QStringLiteral("enroll_progress_row")).size(), 1u) << "six dots at every step";
    EXPECT_TRUE(area_has(scene_rect("enroll_status_icon"), kWhite, 1));
    EXPECT_TRUE(area_has(scene_rect("enroll_status_text"), row.text_colour, 2));
  }
}

TEST_F(EnrollDialogsTest, ProgressDotsColourTheirCapture) {
  struct Case {
    int step;
    const char* dots;  // c current, d done, p pending, for dots 1 to 6
  };
  // Up to step 17, (step + 1) / 3 dots are done, rounded down, and the next one is current. Step 4
  // gives 5 / 3 = 1, hence "dcpppp"; step 2 gives 1 as well, so a dot counts as done once the
  // finger is to be lifted. Step 18 keeps all six done, while 19 and 20 reset them to pending.
  const Case cases[] = {{0, "cppppp"},  {1, "cppppp"},  {2, "dcpppp"},  {4, "dcpppp"},  {5, "ddcppp"}, {14, "dddddc"},
                        {16, "dddddc"}, {17, "dddddd"}, {18, "dddddd"}, {19, "pppppp"}, {20, "pppppp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    show(0);
    state_->set_fingerprint_enroll_step(c.step);
    show(8);
    for (int k = 1; k <= 6; ++k) {
      SCOPED_TRACE(k);
      const QByteArray name = "progress_step_" + QByteArray::number(k);
      const QRectF dot = scene_rect(name.constData());
      // Dots are 18 px wide with 6 px between them, so they start every 24 px: dot 6 starts at 443
      // + 5 * 24 = 563. Only x and the size are fixed here, as y comes from the dot itself.
      EXPECT_EQ(dot, QRectF(443 + (k - 1) * 24, dot.y(), 18, 18));
      const char expected = c.dots[k - 1];
      const QColor fill = expected == 'c' ? kBlue : expected == 'd' ? kGreen : kSlate;
      // 4 px in is past the 2 px ring but still left of the number.
      EXPECT_TRUE(testing::near(pixel(dot.x() + 4, dot.center().y()), fill));
      EXPECT_TRUE(testing::near(pixel(dot.center().x(), dot.y() + 0.5), kSlate, 20)) << "2 px ring";
      QQuickItem* number = item(name.constData())->findChild<QQuickItem*>(QStringLiteral("progress_step_number"));
      EXPECT_EQ(number->property("text").toString(), QString::number(k));
      EXPECT_DOUBLE_EQ(number->x(), (18 - number->width()) / 2);
    }
  }
}

TEST_F(EnrollDialogsTest, ADotFadesOverTwoHundredMilliseconds) {
  // At step 16 dot 6 is current and blue; step 17 makes it done and green.
  state_->set_fingerprint_enroll_step(16);
  show(8);
  const QRectF dot = scene_rect("progress_step_6");
  EXPECT_TRUE(testing::near(pixel(dot.x() + 4, dot.center().y()), kBlue));
  state_->set_fingerprint_enroll_step(17);
  // Only settles, without finishing the fades, to catch the dot before it has reached green.
  harness_->settle();
  EXPECT_FALSE(testing::near(pixel(dot.x() + 4, dot.center().y()), kGreen, 6)) << "not at once";
  finish_fades();
  EXPECT_TRUE(testing::near(pixel(dot.x() + 4, dot.center().y()), kGreen));
  const QRectF disc = scene_rect("enroll_disc");
  EXPECT_TRUE(testing::near(disc_pixel(), kBlue)) << "17 keeps the disc blue";
  EXPECT_EQ(disc, scene_rect("enroll_disc"));
}

TEST_F(EnrollDialogsTest, ColumnIsCentredAndRecentresWithoutCancel) {
  // Step 0 has the cancel button and step 18 does not, so the same sums are checked for both
  // heights of the column.
  for (const int step : {0, 18}) {
    SCOPED_TRACE(step);
    show(0);
    state_->set_fingerprint_enroll_step(step);
    show(8);
    const QRectF chip = scene_rect("enroll_chip");
    const QRectF title = scene_rect("enroll_title");
    const QRectF disc = scene_rect("enroll_disc");
    const QRectF text = scene_rect("enroll_status_text");
    const QRectF progress = scene_rect("enroll_progress_slot");
    const bool cancel = step != 18;
    // With the button there are six parts and five gaps of 32 px, without it five parts and four
    // gaps. The 18 is the row of dots and the 56 the cancel pill.
    const double block = 60 + title.height() + 140 + text.height() + 18 + (cancel ? 56 : 0) + 32 * (cancel ? 5 : 4);
    // The area runs from y 64 to 600 with a 48 px margin at both ends, which leaves 440 px. A
    // block of 400 px would start at 64 + 48 + 20 = 132. A taller block eats into the margins, and
    // from 536 px on the top stays at 64.
    const double top = 64 + std::max(0.0, 48 + (536 - 96 - block) / 2);
    EXPECT_DOUBLE_EQ(chip.y(), top);
    EXPECT_EQ(chip.height(), 60);
    const double name_width = std::ceil(item("enroll_user_name")->implicitWidth());
    EXPECT_EQ(chip.width(), 68 + name_width);
    // Centred on x 512 within the 928 px column: a name of 132 px makes the chip 200 px wide and
    // puts it at 412.
    EXPECT_DOUBLE_EQ(chip.x(), 48 + (928 - chip.width()) / 2);
    EXPECT_EQ(title.x(), 48);
    EXPECT_EQ(title.width(), 928);
    EXPECT_DOUBLE_EQ(title.y(), chip.bottom() + 32);
    EXPECT_EQ(disc, QRectF(442, title.bottom() + 32, 140, 140));
    EXPECT_EQ(scene_rect("enroll_status_icon"), QRectF(477, disc.y() + 35, 70, 70));
    EXPECT_DOUBLE_EQ(text.y(), disc.bottom() + 32);
    // Six dots of 18 px and five gaps of 6 px make 138.
    EXPECT_EQ(progress, QRectF(443, text.bottom() + 32, 138, 18));
    if (cancel) {
      EXPECT_EQ(scene_rect("enroll_cancel_pill"), QRectF(412, progress.bottom() + 32, 200, 56));
      EXPECT_LE(scene_rect("enroll_cancel_pill").bottom(), 600) << "the whole button stays on the screen";
    }

    // The chip: its border, face and icon.
    EXPECT_TRUE(testing::near(pixel(chip.x() + 6, chip.center().y()), kChip));
    EXPECT_TRUE(area_has(scene_rect("enroll_user_icon"), kBlue, 2));
    EXPECT_TRUE(area_has(scene_rect("enroll_user_name"), kLight, 2));
  }

  // An empty name leaves the 68 px chip, still centred.
  state_->set_user_name({});
  // The dialog of step 18 is still open, so the chip has to shrink while showing. Its centre stays
  // at 478 + 34 = 512.
  harness_->settle();
  EXPECT_EQ(scene_rect("enroll_chip"), QRectF(478, scene_rect("enroll_chip").y(), 68, 60));
}

TEST_F(EnrollDialogsTest, NfcDialogFollowsItsFiveSteps) {
  struct Row {
    int step;
    const char* text;
    const char* icon;
    QColor disc;
    QColor text_colour;
  };
  const Row rows[] = {
      {0, "Karte an Lesegerät halten", "nfc", kBlue, kLight},
      {1, "Karte wird gelesen...", "nfc", kBlue, kLight},
      {2, "Karte wird registriert...", "nfc", kAmber, kLight},
      {3, "NFC-Karte registriert!", "check", kGreen, kGreen},
      {4, "Diese NFC-Karte ist bereits registriert", "close", kRed, kRed},
  };
  // Set before the loop, so that steps 0 to 3 also prove they keep their own text.
  state_->set_nfc_enroll_message(QStringLiteral("Diese NFC-Karte ist bereits registriert"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    show(0);
    state_->set_nfc_enroll_step(row.step);
    show(9);
    ASSERT_NE(item("NfcEnrollDialog"), nullptr);
    EXPECT_EQ(status_text(), row.text);
    EXPECT_EQ(icon_name(), row.icon);
    EXPECT_EQ(colour_of(item("enroll_status_text")), row.text_colour);
    EXPECT_TRUE(testing::near(disc_pixel(), row.disc));
    EXPECT_EQ(has_cancel(), row.step != 3);
    EXPECT_EQ(item("enroll_progress_row"), nullptr) << "no progress dots";
    EXPECT_EQ(item("enroll_title")->property("text").toString(), QStringLiteral("NFC-Karte registrieren"));

    const QRectF title = scene_rect("enroll_title");
    const QRectF text = scene_rect("enroll_status_text");
    // Without dots there are four parts and three gaps. The button brings its own 56 px and one
    // more gap, and is missing only at step 3.
    const double block = 60 + title.height() + 140 + text.height() + (row.step != 3 ? 56 + 32 : 0) + 32 * 3;
    EXPECT_DOUBLE_EQ(scene_rect("enroll_chip").y(), 64 + std::max(0.0, 48 + (536 - 96 - block) / 2));
    if (row.step != 3) {
      EXPECT_EQ(scene_rect("enroll_cancel_pill"), QRectF(412, text.bottom() + 32, 200, 56));
    }
  }

  // The message shows only at step 4; an empty one leaves the line empty and the button there.
  state_->set_nfc_enroll_step(0);
  state_->set_nfc_enroll_message(QStringLiteral("anders"));
  harness_->settle();
  EXPECT_EQ(status_text(), "Karte an Lesegerät halten");
  state_->set_nfc_enroll_message({});
  state_->set_nfc_enroll_step(4);
  harness_->settle();
  EXPECT_EQ(status_text(), "");
  EXPECT_TRUE(has_cancel());

  // 0 to 2 fades the disc to amber over 300 ms.
  show(0);
  state_->set_nfc_enroll_step(0);
  show(9);
  state_->set_nfc_enroll_step(2);
  harness_->settle();
  EXPECT_FALSE(testing::near(disc_pixel(), kAmber, 6)) << "not at once";
  finish_fades();
  EXPECT_TRUE(testing::near(disc_pixel(), kAmber));
}

TEST_F(EnrollDialogsTest, EnglishTextsFollowTheLanguageAtOnce) {
  state_->set_fingerprint_enroll_step(2);
  show(8);
  // Switched while the dialog is showing, so the texts must change in place; the colour checks
  // below make sure that the step's look stays.
  language("en");
  EXPECT_EQ(item("enroll_title")->property("text").toString(), QStringLiteral("Register Fingerprint"));
  EXPECT_EQ(status_text(), "Lift finger");
  EXPECT_EQ(item("enroll_cancel_pill")
                ->findChild<QQuickItem*>(QStringLiteral("icon_button_caption"))
                ->property("text")
                .toString(),
            QStringLiteral("Cancel"));
  EXPECT_TRUE(testing::near(disc_pixel(), kAmber));
  EXPECT_TRUE(area_has(scene_rect("enroll_status_text"), kAmber, 2));

  state_->set_nfc_enroll_step(0);
  // The language stays English, so this dialog has to open with English texts.
  show(9);
  EXPECT_EQ(item("enroll_title")->property("text").toString(), QStringLiteral("Register NFC Card"));
  EXPECT_EQ(status_text(), "Hold card to reader");
  EXPECT_TRUE(testing::near(disc_pixel(), kBlue));
  EXPECT_TRUE(area_has(scene_rect("enroll_cancel_pill"), kRed, 1));
}

// Takes the pill through press, release outside, hover and click, then does the click on the other
// dialog too. The two counters show both that a click is raised once and that it goes to its own
// dialog's callback.
TEST_F(EnrollDialogsTest, CancelPillRaisesItsDialogsCallbackOnce) {
  int fingerprint = 0;
  int nfc = 0;
  state_->on_cancel_fingerprint_enrollment([&] {
    ++fingerprint;
    // Leaving screen 8 here removes the dialog during its own button's click, which the button has
    // to survive.
    state_->set_current_screen(2);  // as the program does, while the button's handler runs
  });
  state_->on_cancel_nfc_enrollment([&] { ++nfc; });

  show(8);
  const QRectF pill = scene_rect("enroll_cancel_pill");
  // Belongs to the fingerprint dialog, so it must not be used after the click that closes that
  // dialog.
  QQuickItem* face = item("icon_button_face");
  EXPECT_TRUE(testing::near(pixel(pill.x() + 30, pill.y() + 6), kRed));
  EXPECT_TRUE(area_has(pill, kWhite, 1)) << "white icon and caption";

  // Pressed #c73939; released outside: nothing raised, back to rest.
  harness_->press(pill.center().toPoint());
  // The colours of the pressed, resting and hovered pill are compared only once their fades are
  // over.
  finish_fades();
  EXPECT_TRUE(testing::near(colour_of(face), QColor(0xc7, 0x39, 0x39), 1));
  EXPECT_TRUE(testing::near(pixel(pill.x() + 30, pill.y() + 6), QColor(0xc7, 0x39, 0x39)));
  harness_->move(QPoint(100, 120));
  harness_->release(QPoint(100, 120));
  finish_fades();
  EXPECT_EQ(fingerprint, 0);
  EXPECT_TRUE(testing::near(colour_of(face), kRed, 1));
  harness_->move(pill.center().toPoint());
  finish_fades();
  EXPECT_TRUE(testing::near(colour_of(face), QColor(0xd9, 0x3e, 0x3e), 1)) << "hovered";

  harness_->click(pill.center().toPoint());
  harness_->settle();
  EXPECT_EQ(fingerprint, 1);
  EXPECT_EQ(nfc, 0);
  EXPECT_EQ(item("FingerprintEnrollDialog"), nullptr);

  // Moves the pointer off the pill's place, so that the NFC pill does not appear beneath it.
  harness_->move(QPoint(100, 120));
  show(9);
  harness_->click(scene_rect("enroll_cancel_pill").center().toPoint());
  harness_->settle();
  EXPECT_EQ(nfc, 1);
  EXPECT_EQ(fingerprint, 1);

  // Without a handler a click does nothing and nothing fails.
  state_->on_cancel_nfc_enrollment(nullptr);
  // The NFC handler never changed the screen, so the dialog and its pill are still there to be
  // clicked.
  harness_->click(scene_rect("enroll_cancel_pill").center().toPoint());
  harness_->settle();
  EXPECT_EQ(state_->current_screen(), 9);
}

}  // namespace
}  // namespace ui
