// The success, error and set-up screens: their texts, their fixed geometry and colours in German and
// English, the error screen's wrapping and overflow rule, plain text for outside texts, and the
// back button.
#include <QQuickItem>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "ui/colors.h"

namespace ui {
namespace {

// The expected colours: the background, the white of the icons, the disc and button faces, the
// text colours and the panel behind the configuration paths.
const QColor kBackground(0x0f, 0x17, 0x2a);
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kGreen(0x22, 0xc5, 0x5e);
const QColor kRed(0xef, 0x44, 0x44);
const QColor kYellow(0xea, 0xb3, 0x08);
const QColor kBlue(0x3b, 0x82, 0xf6);
const QColor kMuted(0x94, 0xa3, 0xb8);
const QColor kHint(0x64, 0x74, 0x8b);
const QColor kText(0xf1, 0xf5, 0xf9);
const QColor kSlate(0x1e, 0x29, 0x3b);

using ResultScreensTest = testing::ScreenFixture;

// Converts to the RGB form so that colours compare by channel however QML stored them. The item
// must not be null.
QColor colour(const QQuickItem* item) {
  return item->property("color").value<QColor>().toRgb();
}

// A missing item gives an empty string, so the comparison fails with a readable message instead of
// crashing.
QString text_of(QQuickItem* item) {
  return item == nullptr ? QString() : item->property("text").toString();
}

// The column has a fixed place, but the block inside it is centred by its measured text heights.
// The expected positions are therefore computed from the message and the name as laid out.
TEST_F(ResultScreensTest, SuccessScreenShowsMessageAndNameInItsFixedColumn) {
  struct Case {
    const char* language;
    const char* message;
  };
  const Case cases[] = {{"de", "Erfolgreich eingestempelt!"}, {"en", "Break started!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    language(c.language);
    state_->set_success_message(QString::fromUtf8(c.message));
    state_->set_user_name(QStringLiteral("Erika Muster"));
    // On the second pass the success screen is still open. Going through screen 0 makes the next
    // call a real change of screen.
    show(0);
    show(6);
    EXPECT_EQ(text_of(item("success_text")), QString::fromUtf8(c.message));
    EXPECT_EQ(text_of(item("success_name")), QStringLiteral("Erika Muster"));

    const QRectF column = scene_rect("success_column");
    // The column is centred in the area below the 64 px header: (1024 - 400) / 2 = 312 across and
    // (536 - 300) / 2 = 118 down.
    EXPECT_EQ(column, QRectF(312, 64 + 118, 400, 300));
    const QRectF message = scene_rect("success_text");
    const QRectF name = scene_rect("success_name");
    // The block is the disc, 24, the message, 24 and the name. With a message of 34 and a name of
    // 24 it is 226 high, which leaves 37 above it and puts the disc at y 219.
    const double block_y = column.y() + (300 - (120 + 24 + message.height() + 24 + name.height())) / 2;
    const QRectF disc = scene_rect("success_disc");
    EXPECT_EQ(disc, QRectF(452, block_y, 120, 120));
    EXPECT_DOUBLE_EQ(message.y(), block_y + 144);
    EXPECT_DOUBLE_EQ(name.y(), message.bottom() + 24);
    EXPECT_EQ(message.x(), 312);
    EXPECT_EQ(message.width(), 400);
    // A 64 px icon in a 120 px disc has 28 px around it.
    EXPECT_EQ(scene_rect("success_icon"), QRectF(480, block_y + 28, 64, 64));

    // Ten pixels in from the disc's left edge at mid height: inside the circle but outside the
    // icon, which begins at 28.
    EXPECT_TRUE(testing::near(pixel(disc.x() + 10, disc.center().y()), kGreen));
    EXPECT_TRUE(area_has(scene_rect("success_icon"), kWhite, 1)) << "a white check mark";
    EXPECT_TRUE(area_has(message, kGreen, 2));
    EXPECT_TRUE(area_has(name, kMuted, 2));
    EXPECT_TRUE(testing::near(pixel(100, 300), kBackground)) << "no background of its own";
  }

  // Touching the screen does nothing; an empty name leaves an empty line.
  harness_->click(QPoint(512, 300));
  harness_->settle();
  EXPECT_EQ(state_->current_screen(), 6);
  state_->set_user_name({});
  harness_->settle();
  // The name keeps the height of a line, so the centring above does not change when there is no
  // name.
  EXPECT_GT(scene_rect("success_name").height(), 0);
}

// Checks the centred layout in both languages with a short message, then that a message from
// outside is shown character for character.
TEST_F(ResultScreensTest, ErrorScreenCentresItsBlockAndShowsOutsideTextLiterally) {
  for (const char* code : {"de", "en"}) {
    SCOPED_TRACE(code);
    language(code);
    state_->set_error_message(QStringLiteral("Karte unbekannt"));
    show(0);
    show(5);
    // The code is compared as a std::string because comparing two char pointers would compare
    // addresses.
    EXPECT_EQ(text_of(item("error_heading")), QString::fromLatin1(code == std::string("de") ? "Fehler" : "Error"));
    QQuickItem* caption = item("icon_button_caption");
    EXPECT_EQ(text_of(caption), QString::fromUtf8(code == std::string("de") ? "Zurück" : "Back"));

    const QRectF column = scene_rect("error_column");
    // Centred like the success column: (1024 - 500) / 2 = 262 and (536 - 380) / 2 = 78.
    EXPECT_EQ(column, QRectF(262, 64 + 78, 500, 380));
    const QRectF heading = scene_rect("error_heading");
    const QRectF message = scene_rect("error_text");
    const QRectF back = scene_rect("error_back_button");
    // This sum leaves out the three gaps of 24 between disc, heading, message and button. They are
    // taken off the column instead, hence 380 - 72 = 308 on the next line. With a heading of 34
    // and a message of 24 the sum is 234, and the disc starts 37 below the column's top.
    const double block = 120 + heading.height() + message.height() + 56;
    const double block_y = column.y() + (308 - block) / 2;
    const QRectF disc = scene_rect("error_disc");
    EXPECT_EQ(disc, QRectF(452, block_y, 120, 120));
    EXPECT_DOUBLE_EQ(heading.y(), block_y + 144);
    EXPECT_DOUBLE_EQ(message.y(), heading.bottom() + 24);
    EXPECT_EQ(back, QRectF(412, message.bottom() + 24, 200, 56));
    EXPECT_EQ(scene_rect("error_icon"), QRectF(480, block_y + 28, 64, 64));

    EXPECT_TRUE(testing::near(pixel(disc.x() + 10, disc.center().y()), kRed));
    EXPECT_TRUE(area_has(scene_rect("error_icon"), kWhite, 1));
    EXPECT_TRUE(area_has(heading, kRed, 2));
    EXPECT_TRUE(area_has(message, kMuted, 2));
    EXPECT_TRUE(testing::near(pixel(back.x() + 30, back.y() + 6), kBlue)) << "the pill's face";
    // One pixel inside the button's bounding box still lies outside its round end, so the
    // background shows there.
    EXPECT_TRUE(testing::near(pixel(back.x() + 1, back.y() + 1), kBackground)) << "rounded corner";
    EXPECT_TRUE(area_has(scene_rect("icon_button_icon"), kWhite, 1));
  }

  // Markup and an image reference are shown as the characters they are.
  const QString markup = QStringLiteral("<b>Fehler</b> <img src=\"file:///x.png\"> &amp;");
  state_->set_error_message(markup);
  harness_->settle();
  QQuickItem* message = item("error_text");
  EXPECT_EQ(text_of(message), markup);
  EXPECT_EQ(message->property("textFormat").toInt(), 0) << "Text.PlainText";
  EXPECT_EQ(message->property("lineCount").toInt(), 1);
  // The width of the markup shown literally. Interpreted, it would shrink to roughly the short
  // text set next, so being more than three times as wide shows that the tags are drawn as
  // characters.
  const double literal_width = message->property("contentWidth").toDouble();
  state_->set_error_message(QStringLiteral("Fehler &"));
  harness_->settle();
  EXPECT_GT(literal_width, 3 * message->property("contentWidth").toDouble()) << "tags are not interpreted";
}

// Three lengths of message against the same centring rule: one that wraps and still fits, one that
// is too tall, and an empty one.
TEST_F(ResultScreensTest, ErrorMessageWrapsAndALongOneRunsPastTheColumn) {
  show(5);
  QQuickItem* message = item("error_text");
  // Taken before the test sets a message, as the reference height of a single line.
  const double one_line = scene_rect("error_text").height();

  // A few lines: wrapped within 500 px, the block still centred.
  state_->set_error_message(
      QStringLiteral("Die Verbindung zum Server ist unterbrochen und die Buchung konnte nicht "
                     "gespeichert werden, bitte versuchen Sie es erneut"));
  harness_->settle();
  EXPECT_GE(message->property("lineCount").toInt(), 2);
  EXPECT_LE(message->property("contentWidth").toDouble(), 500);
  QRectF text = scene_rect("error_text");
  EXPECT_GT(text.height(), one_line);
  double block = 120 + scene_rect("error_heading").height() + text.height() + 56;
  // The centring formula below holds just while the block fits. Should a font make it taller, the
  // test stops here rather than report a wrong position.
  ASSERT_LE(block, 308);
  // 142 is the column's top in the window: the 64 px header plus 78.
  EXPECT_DOUBLE_EQ(scene_rect("error_disc").y(), 142 + (308 - block) / 2);

  // So long that the block needs more than 380 px: it starts at the column's top, the message keeps
  // its full height and the button is pushed down, below the screen.
  QString long_text;
  // Forty numbered sentences, enough to make the block exceed the column; the ASSERT_GT below
  // confirms it.
  for (int i = 0; i < 40; ++i) {
    long_text += QStringLiteral("Zeile %1 eines sehr langen Fehlertextes. ").arg(i);
  }
  state_->set_error_message(long_text);
  harness_->settle();
  text = scene_rect("error_text");
  block = 120 + scene_rect("error_heading").height() + text.height() + 56;
  // The three gaps of 24 are added back here, because the full height is what must exceed the
  // column's 380.
  ASSERT_GT(block + 72, 380);
  EXPECT_EQ(scene_rect("error_disc").y(), 142) << "the block starts at y 78 of the screen";
  // The text item is as high as its wrapped text needs, rounded up to a whole pixel, so no lines
  // are cut.
  EXPECT_EQ(text.height(), std::ceil(message->implicitHeight()));
  const QRectF back = scene_rect("error_back_button");
  EXPECT_DOUBLE_EQ(back.y(), text.bottom() + 24);
  EXPECT_GT(back.y(), 600) << "pushed out of sight; nothing scrolls";
  EXPECT_EQ(message->property("clip").toBool(), false);

  // An empty message keeps the height of an empty line and the rest stays centred.
  state_->set_error_message({});
  harness_->settle();
  text = scene_rect("error_text");
  EXPECT_GT(text.height(), 0);
  block = 120 + scene_rect("error_heading").height() + text.height() + 56;
  EXPECT_DOUBLE_EQ(scene_rect("error_disc").y(), 142 + (308 - block) / 2);
}

// Follows the button through press, release outside, hover and click, and checks the order of the
// writes that the click causes.
TEST_F(ResultScreensTest, BackButtonLeavesForIdleThenEmptiesTheMessage) {
  state_->set_error_message(QStringLiteral("Karte unbekannt"));
  state_->set_user_name(QStringLiteral("Erika Muster"));
  show(5);
  // Records the error message at the moment the screen changes. The old text in it proves that the
  // message is emptied afterwards; the single entry proves that the screen changes once.
  std::vector<QString> message_when_switched;
  QObject::connect(state_, &AppState::current_screenChanged, state_,
                   [&] { message_when_switched.push_back(state_->error_message()); });
  bool asked = false;
  state_->on_back_to_idle([&] { asked = true; });

  const QRectF back = scene_rect("error_back_button");
  QQuickItem* face = item("icon_button_face");
  // Pressed: the face fades to #316ccd; released outside: no click, back to #3b82f6.
  harness_->press(back.center().toPoint());
  finish_fades();
  EXPECT_TRUE(testing::near(colour(face), QColor(0x31, 0x6c, 0xcd), 1));
  EXPECT_TRUE(testing::near(pixel(back.x() + 30, back.y() + 6), QColor(0x31, 0x6c, 0xcd)));
  // The pointer leaves the button before it is released, so the press must not count as a click.
  harness_->move(QPoint(100, 300));
  harness_->release(QPoint(100, 300));
  finish_fades();
  EXPECT_TRUE(testing::near(colour(face), kBlue, 1));
  EXPECT_EQ(state_->current_screen(), 5);
  // Hovered by a mouse: #3676e0.
  harness_->move(back.center().toPoint());
  finish_fades();
  EXPECT_TRUE(testing::near(colour(face), QColor(0x36, 0x76, 0xe0), 1));

  harness_->click(back.center().toPoint());
  harness_->settle();
  EXPECT_EQ(state_->current_screen(), 0);
  EXPECT_EQ(message_when_switched, std::vector<QString>{QStringLiteral("Karte unbekannt")})
      << "current_screen is written first";
  EXPECT_EQ(state_->error_message(), QString());
  // Unlike cancel on the PIN screen, this button does not invoke back_to_idle.
  EXPECT_FALSE(asked) << "the program is not told";
  EXPECT_EQ(state_->user_name(), QStringLiteral("Erika Muster"));
  EXPECT_EQ(item("ErrorScreen"), nullptr);
}

// Two buttons of the same width, one with a caption that fits and one with a caption that does
// not, show where centring ends and cutting begins.
TEST_F(ResultScreensTest, IconButtonCutsACaptionTooWideForIt) {
  QObject* wide =
      harness_->create_qml(QStringLiteral("IconButton { x: 0; y: 100; width: 200; icon: \"back\"; text: \"Zurück\" }"));
  QObject* narrow = harness_->create_qml(QStringLiteral(
      "IconButton { x: 0; y: 200; width: 200; icon: \"back\"; text: \"Zurück zur Übersicht aller Buchungen\" }"));
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow, nullptr);
  harness_->settle();
  // Both buttons contain parts of the same names, so the search is limited to the children of one
  // button.
  auto part = [](QObject* button, const char* name) {
    return button->findChild<QQuickItem*>(QString::fromLatin1(name));
  };
  QQuickItem* caption = part(wide, "icon_button_caption");
  const double natural = std::ceil(caption->implicitWidth());
  EXPECT_EQ(caption->width(), natural);
  // The 64 px are two paddings of 16, the 24 px icon and a gap of 8, leaving 136 for the caption.
  // Icon and caption are centred as one group: a caption 60 wide puts the icon at 16 + 38 = 54 and
  // the caption at 86.
  EXPECT_DOUBLE_EQ(part(wide, "icon_button_icon")->x(), 16 + (200 - 64 - natural) / 2);
  EXPECT_DOUBLE_EQ(caption->x(), part(wide, "icon_button_icon")->x() + 32);
  EXPECT_EQ(part(wide, "icon_button_icon")->y(), 17);
  EXPECT_FALSE(caption->property("truncated").toBool());

  caption = part(narrow, "icon_button_caption");
  // The caption takes the full 136, so the group fills the button: icon at 16, caption from 48 to
  // 184, and 16 of padding after it.
  EXPECT_EQ(caption->width(), 136);
  EXPECT_EQ(part(narrow, "icon_button_icon")->x(), 16);
  EXPECT_EQ(caption->x(), 48);
  EXPECT_TRUE(caption->property("truncated").toBool()) << "cut with an ellipsis";
  EXPECT_EQ(caption->property("lineCount").toInt(), 1);
}

// Checks the two configuration paths, the texts in both languages and a layout derived from the
// measured text heights.
TEST_F(ResultScreensTest, SetUpScreenNamesBothPlacesWithOrBetween) {
  show(7);
  // The initial values, then what start-up writes without a configuration.
  EXPECT_EQ(text_of(item("no_config_system_path")), QStringLiteral("/etc/velko-time-terminal/config.toml"));
  EXPECT_EQ(text_of(item("no_config_local_path")), QStringLiteral("./config.toml"));
  state_->set_local_config_path(QStringLiteral("config.toml"));
  harness_->settle();
  EXPECT_EQ(text_of(item("no_config_local_path")), QStringLiteral("config.toml"));

  // The hint contains a line break of its own; the other texts are single lines.
  struct Case {
    const char* language;
    const char* title;
    const char* instruction;
    const char* separator;
    const char* hint;
  };
  const Case cases[] = {
      {"de", "Konfiguration fehlt", "Bitte erstellen Sie eine Konfigurationsdatei:", "oder",
       "Generieren Sie die Konfiguration im Kalto ERP\nunter Einstellungen → Zeiterfassung → Terminals"},
      {"en", "Configuration Missing", "Please create a configuration file:", "or",
       "Generate the configuration in Kalto ERP\nunder Settings → Time Tracking → Terminals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // The language changes while the screen stays open, so the texts have to follow without the
    // screen being entered again.
    language(c.language);
    EXPECT_EQ(text_of(item("no_config_title")), QString::fromUtf8(c.title));
    EXPECT_EQ(text_of(item("no_config_instruction")), QString::fromUtf8(c.instruction));
    EXPECT_EQ(text_of(item("no_config_or")), QString::fromUtf8(c.separator));
    EXPECT_EQ(text_of(item("no_config_hint")), QString::fromUtf8(c.hint));
    EXPECT_EQ(item("no_config_hint")->property("lineCount").toInt(), 2) << "split at its line break";

    const QRectF title = scene_rect("no_config_title");
    const QRectF instruction = scene_rect("no_config_instruction");
    const QRectF hint = scene_rect("no_config_hint");
    // The parts from top to bottom are disc, title, instruction, path panel and hint, with four
    // gaps of 28 between them.
    const double block = 120 + title.height() + instruction.height() + 120 + hint.height() + 4 * 28;
    // The area is 536 high with 48 px of padding above and below, leaving 440. A block of 400
    // starts 20 lower, at 132. One taller than 440 starts at 112 and runs on downwards, because
    // the spare space is not allowed to go negative.
    const double top = 64 + 48 + std::max(0.0, (536 - 96 - block) / 2);
    const QRectF disc = scene_rect("no_config_disc");
    EXPECT_EQ(disc, QRectF(452, top, 120, 120));
    // A 56 px icon in the 120 px disc has 32 px around it.
    EXPECT_EQ(scene_rect("no_config_icon"), QRectF(484, top + 32, 56, 56));
    EXPECT_EQ(title.topLeft(), QPointF(48, top + 148));
    EXPECT_EQ(title.width(), 928);
    EXPECT_DOUBLE_EQ(instruction.y(), title.bottom() + 28);
    const QRectF panel = scene_rect("no_config_paths");
    // The panel is centred across the window, (1024 - 600) / 2 = 212, and keeps its height of 120
    // whatever the paths are.
    EXPECT_EQ(panel, QRectF(212, instruction.bottom() + 28, 600, 120));
    EXPECT_DOUBLE_EQ(hint.y(), panel.bottom() + 28);

    // The three path lines as one block centred between the panel's 20 px paddings.
    const QRectF first = scene_rect("no_config_system_path");
    const QRectF separator = scene_rect("no_config_or");
    const QRectF second = scene_rect("no_config_local_path");
    const double lines = first.height() + 10 + separator.height() + 10 + second.height();
    // The paddings leave 80 of the panel's 120. If the three lines and their two gaps take 75, the
    // first starts 22.5 below the panel's top.
    EXPECT_DOUBLE_EQ(first.y(), panel.y() + 20 + (80 - lines) / 2);
    EXPECT_DOUBLE_EQ(separator.y(), first.bottom() + 10);
    EXPECT_DOUBLE_EQ(second.y(), separator.bottom() + 10);
    // Each line spans the panel between its side paddings: 212 + 20 = 232 and 600 - 40 = 560.
    for (const QRectF& line : {first, separator, second}) {
      EXPECT_EQ(line.x(), 232);
      EXPECT_EQ(line.width(), 560);
    }

    EXPECT_TRUE(testing::near(pixel(disc.x() + 10, disc.center().y()), kYellow));
    EXPECT_TRUE(area_has(scene_rect("no_config_icon"), kWhite, 1));
    EXPECT_TRUE(area_has(title, kText, 2));
    EXPECT_TRUE(area_has(instruction, kMuted, 2));
    EXPECT_TRUE(testing::near(pixel(panel.x() + 8, panel.center().y()), kSlate));
    EXPECT_TRUE(area_has(first, kBlue, 2));
    EXPECT_TRUE(area_has(separator, kHint, 2));
    EXPECT_TRUE(area_has(second, kBlue, 2));
    EXPECT_TRUE(area_has(hint, kHint, 2));
  }

  // A path longer than the panel stays on one line; touching changes nothing.
  state_->set_system_config_path(QStringLiteral("/very/long/path/") + QString(80, QLatin1Char('x')) +
                                 QStringLiteral("/config.toml"));
  harness_->settle();
  EXPECT_EQ(item("no_config_system_path")->property("lineCount").toInt(), 1);
  // The long path is neither wrapped nor shortened with an ellipsis.
  EXPECT_EQ(item("no_config_system_path")->property("truncated").toBool(), false);
  harness_->click(scene_rect("no_config_system_path").center().toPoint());
  harness_->settle();
  EXPECT_EQ(state_->current_screen(), 7);
}

}  // namespace
}  // namespace ui
