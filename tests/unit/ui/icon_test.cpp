// The pictograms: each shape drawn at size 48 fills its outline under the non-zero rule and leaves
// its holes and surroundings empty; names that are no shape draw nothing.
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSignalSpy>

#include <string>
#include <vector>

#include "support/ui/harness.h"
#include "ui/application.h"
#include "ui/icon.h"
#include "ui/icon_shapes.h"

namespace ui {
namespace {

// Draws an Icon the way the scene does, into a transparent image of its size.
QImage draw(const QString& name, qreal size, const QColor& color) {
  // The item is painted by calling paint() directly, without a window or a scene, so the pixels
  // depend only on the name, size and colour set here.
  Icon icon;
  icon.set_name(name);
  icon.set_icon_size(size);
  icon.set_color(color);
  QImage image(static_cast<int>(size), static_cast<int>(size), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents. Clearing it to transparent means that a pixel with alpha
  // 0 was not painted, which the hole and margin checks rely on.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  icon.paint(&painter);
  // The painter has to finish with the image before the image leaves the function.
  painter.end();
  return image;
}

// Only alpha counts, so even a faint antialiased edge pixel makes an image non-empty, whatever its
// colour.
bool image_is_empty(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).alpha() != 0) {
        return false;
      }
    }
  }
  return true;
}

// Sample points for one shape. Each is checked as a single pixel, and an antialiased edge pixel
// would match neither the full colour nor alpha 0, so new points need clear distance from the
// outline.
struct ShapeCase {
  const char* name;
  std::vector<QPointF> inside;   // view-box units (24 x 24), well away from any edge
  std::vector<QPointF> outside;  // holes and surroundings
};

// The logo "velko" has no row because it does not use the 24 x 24 view box; it has a test of its
// own. That is why this table has 23 rows while the shape list has 24 names.
const std::vector<ShapeCase> kShapes = {
    {"clock", {{12, 3}, {3, 12}, {11.75, 9}, {15.5, 15.3}}, {{8, 12}, {12, 17}, {1, 1}}},
    {"check", {{9, 17.5}, {15, 11.6}}, {{12, 12}, {6, 8}, {20, 20}}},
    {"close", {{12, 12}, {7, 7}, {17, 17}}, {{12, 7}, {7, 12}, {2, 2}}},
    {"play", {{11, 12}, {9, 7}}, {{20.5, 12}, {6, 12}, {12, 6}}},
    {"stop", {{12, 12}, {7, 7}}, {{3, 3}, {20, 12}}},
    {"pause", {{8, 12}, {16, 12}}, {{12, 12}, {8, 3}}},
    {"nfc", {{3, 12}, {12, 3}, {7, 12}, {12, 12}, {12, 9}}, {{5, 12}, {12, 5}, {9.5, 14}, {14.5, 10}, {1, 1}}},
    {"keypad", {{6, 3}, {12, 9}, {18, 15}, {12, 21}}, {{9, 6}, {6, 21}, {18, 21}}},
    {"user", {{12, 8}, {12, 18}}, {{12, 13}, {2, 18}, {4, 6}}},
    {"settings", {{12, 4}, {12, 7.2}, {17.5, 12}}, {{12, 12}, {10.5, 12}, {1, 1}, {22.5, 12}}},
    {"wifi", {{12, 6}, {12, 11.5}, {12, 18}}, {{12, 9}, {12, 14}, {12, 21.5}, {12, 2}}},
    {"wifi-off", {{12, 6}, {12.5, 19}, {8, 8.2}, {15.55, 17.7}}, {{12, 9.5}, {12, 21.5}, {16, 9.2}, {6, 3.5}}},
    {"server", {{12, 14}, {18, 12}}, {{2, 6}, {12, 22}}},
    {"back", {{12, 12}, {9, 8.2}}, {{16, 6}, {16, 18}}},
    {"fingerprint", {{12, 2.5}, {12, 4.5}, {19.5, 14.4}}, {{12, 0.5}, {2, 21}, {22, 22}}},
    {"trash", {{12, 14}, {12, 5}}, {{2, 12}, {12, 23}}},
    {"brightness", {{12, 2}, {12, 12}, {2, 12}, {5, 5}}, {{12, 7}, {17, 12}, {1, 1}}},
    {"timer", {{12, 2}, {12, 5}, {12, 11}, {19.0, 5.6}}, {{8, 13}, {15, 16}, {2, 2}}},
    {"info", {{5, 12}, {19, 12}, {12, 4}}, {{12, 14}, {12, 8}, {1, 1}}},
    {"shield", {{16, 7}, {8, 15}, {12, 2}}, {{8, 8}, {15, 15}, {1, 1}}},
    {"save", {{18, 12}, {4, 12}, {12, 11}}, {{12, 16}, {10, 7}, {20.5, 3.5}}},
    {"logout", {{12, 12}, {3, 12}, {8, 4}, {20, 12}}, {{8, 8}, {14, 6}, {23, 20}}},
    {"support", {{12, 2}, {7, 16}, {17, 16}}, {{12, 12}, {12, 20}}},
};

class IconTest : public ::testing::Test {
 protected:
  // The fixture runs this before every test, so the call has to succeed again when the application
  // already exists.
  void SetUp() override { ASSERT_TRUE(ensure_application().ok()); }
};

TEST_F(IconTest, TheShapeListHasTheTwentyFourNamesInOrder) {
  std::vector<std::string> names;
  for (const IconShape& shape : icon_shapes()) {
    names.emplace_back(shape.name);
  }
  const std::vector<std::string> expected = {"clock",  "check",  "close",       "play",     "stop",       "pause",
                                             "nfc",    "keypad", "user",        "settings", "wifi",       "wifi-off",
                                             "server", "back",   "fingerprint", "trash",    "brightness", "timer",
                                             "info",   "shield", "save",        "logout",   "velko",      "support"};
  // Comparing whole vectors catches a missing, added, repeated or moved name.
  EXPECT_EQ(names, expected);
}

TEST_F(IconTest, EachShapeFillsItsOutlineAndLeavesItsHolesEmpty) {
  const QColor colour(0x22, 0xc5, 0x5e);
  ASSERT_EQ(kShapes.size(), 23u);
  for (const ShapeCase& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const QImage image = draw(QString::fromLatin1(shape.name), 48, colour);
    for (const QPointF& p : shape.inside) {
      // Size 48 is twice the view box, so coordinates are doubled and then cut to whole pixels:
      // (11.75, 9) becomes (23.5, 18) and reads pixel (23, 18).
      const QColor seen = image.pixelColor(static_cast<int>(p.x() * 2), static_cast<int>(p.y() * 2));
      // An inside point must show the icon's colour itself; an outside point must be fully
      // transparent, not merely faint.
      EXPECT_TRUE(testing::near(seen, colour))
          << "inside at (" << p.x() << ", " << p.y() << ") is " << seen.name(QColor::HexArgb).toStdString();
    }
    for (const QPointF& p : shape.outside) {
      const QColor seen = image.pixelColor(static_cast<int>(p.x() * 2), static_cast<int>(p.y() * 2));
      EXPECT_EQ(seen.alpha(), 0) << "outside at (" << p.x() << ", " << p.y() << ") is "
                                 << seen.name(QColor::HexArgb).toStdString();
    }
  }
}

TEST_F(IconTest, OverlappingSubpathsOfOneWindingStaySolid) {
  // In "wifi-off" the bar crosses the bottom wedge; the even-odd rule would leave the crossing empty.
  const IconShape* shape = find_icon_shape(u"wifi-off");
  ASSERT_NE(shape, nullptr);
  const QPointF crossing(15.55, 17.7);
  // The fill rule is changed on a copy, so the shape in the shared list keeps its own.
  QPainterPath even_odd = shape->outline;
  even_odd.setFillRule(Qt::OddEvenFill);
  // This confirms the test point. Two overlapping subpaths of the same direction count as 2, which
  // is even and therefore empty under the even-odd rule but filled under the non-zero rule. At a
  // point covered once, both rules would agree and the last check would prove nothing.
  ASSERT_FALSE(even_odd.contains(crossing)) << "the point must lie where both subpaths overlap";
  EXPECT_TRUE(shape->outline.contains(crossing));
}

TEST_F(IconTest, TheTickEndsWhereItsOutlineSays) {
  // The tip of "check" is at (21, 7): (42, 14) at size 48, (21, 7) at size 24.
  for (const qreal size : {24.0, 48.0}) {
    const QImage image = draw(QStringLiteral("check"), size, Qt::white);
    const qreal k = size / 24;
    // The sample lies close to the tip, where a pixel may be only partly covered, so any alpha
    // above 0 is enough. At size 48 it is pixel (40, 14), at size 24 it is (20, 7).
    EXPECT_GT(image.pixelColor(static_cast<int>(20.4 * k), static_cast<int>(7.2 * k)).alpha(), 0) << size;
    EXPECT_EQ(image.pixelColor(static_cast<int>(22 * k), static_cast<int>(6 * k)).alpha(), 0) << size;
  }
}

TEST_F(IconTest, ASmallerIconScalesTheShapeIntoItsSquare) {
  // "stop" spans 6..18 of 24: at size 18 that is 4.5..13.5.
  const QImage image = draw(QStringLiteral("stop"), 18, Qt::white);
  // Pixel 5 covers 5 to 6 and pixel 12 covers 12 to 13, both wholly within 4.5 to 13.5, so they
  // are opaque. Pixels 3 and 14 lie wholly outside. Pixels 4 and 13 are cut in half by the edge
  // and are not sampled.
  EXPECT_EQ(image.pixelColor(5, 5).alpha(), 255);
  EXPECT_EQ(image.pixelColor(12, 12).alpha(), 255);
  EXPECT_EQ(image.pixelColor(3, 9).alpha(), 0);
  EXPECT_EQ(image.pixelColor(14, 9).alpha(), 0);
}

TEST_F(IconTest, TheLogoIsScaledByItsHeightAndCentred) {
  // The 351 x 377 view box at size 48: 44.69 wide, starting 1.66 from the left edge.
  const QColor colour(0x3b, 0x82, 0xf6);
  const QImage image = draw(QStringLiteral("velko"), 48, colour);
  const qreal s = 48.0 / 377.0;
  // Maps view-box coordinates to a pixel by placing the box centre (175.5, 188.5) on the image
  // centre (24, 24). With s about 0.127, the point (40, 10) lands at about (6.7, 1.3) and reads
  // pixel (6, 1).
  auto at = [&](qreal vx, qreal vy) {
    return image.pixelColor(static_cast<int>(24 + (vx - 175.5) * s), static_cast<int>(24 + (vy - 188.5) * s));
  };
  EXPECT_TRUE(testing::near(at(40, 10), colour));    // left arm, near the top
  EXPECT_TRUE(testing::near(at(311, 10), colour));   // right arm
  EXPECT_TRUE(testing::near(at(160, 340), colour));  // bottom of the V
  EXPECT_EQ(at(175.5, 50).alpha(), 0);               // the notch between the arms
  // The logo covers about 1.66 to 46.34 across, so the first and last pixel columns lie entirely
  // in the margins.
  for (int y = 0; y < 48; ++y) {
    EXPECT_EQ(image.pixelColor(0, y).alpha(), 0) << "the left margin is empty";
    EXPECT_EQ(image.pixelColor(47, y).alpha(), 0) << "the right margin is empty";
  }
  // The outline nearly fills its view box and is centred in it: 0.5 and 350.5 average 175.5, and
  // 0.87 and 376.13 average 188.5. The centring above depends on this.
  const QRectF bounds = find_icon_shape(u"velko")->outline.boundingRect();
  EXPECT_NEAR(bounds.left(), 0.5, 0.01);
  EXPECT_NEAR(bounds.right(), 350.5, 0.01);
  EXPECT_NEAR(bounds.top(), 0.87, 0.01);
  EXPECT_NEAR(bounds.bottom(), 376.13, 0.01);
}

TEST_F(IconTest, NamesThatAreNoShapeDrawNothing) {
  // The lookup is exact: a capital letter, a trailing space, an empty name, an underscore in place
  // of the hyphen and an extra character each fail to match.
  for (const char* name : {"Clock", "clock ", "", "wifi_off", "velko2"}) {
    SCOPED_TRACE(name);
    Icon icon;
    icon.set_name(QString::fromLatin1(name));
    EXPECT_FALSE(icon.has_shape());
    // This icon keeps its default size of 24; draw() below paints a separate one at 48.
    EXPECT_EQ(icon.width(), 24) << "it still occupies its square";
    EXPECT_TRUE(image_is_empty(draw(QString::fromLatin1(name), 48, Qt::white)));
  }
}

TEST_F(IconTest, AnIconLeftAloneIsTheClockAtTwentyFourInTheTextColour) {
  Icon icon;
  EXPECT_EQ(icon.name(), QStringLiteral("clock"));
  EXPECT_EQ(icon.icon_size(), 24);
  // The same value as text_primary in the palette defaults, written out here because no palette is
  // involved.
  EXPECT_EQ(icon.color(), QColor(0xf1, 0xf5, 0xf9));
  EXPECT_EQ(icon.width(), 24);
  EXPECT_EQ(icon.height(), 24);
  EXPECT_TRUE(icon.has_shape());
}

TEST_F(IconTest, SizeAndColourChangesRepaintWithoutRenaming) {
  Icon icon;
  icon.set_name(QStringLiteral("wifi"));
  // The spy starts after the first set_name, so that rename is not counted.
  QSignalSpy renamed(&icon, &Icon::nameChanged);
  icon.set_color(QColor(0x22, 0xc5, 0x5e));
  icon.set_icon_size(18);
  EXPECT_EQ(renamed.count(), 0);
  EXPECT_EQ(icon.width(), 18);
  EXPECT_EQ(icon.height(), 18);
  icon.set_name(QStringLiteral("wifi-off"));
  icon.set_name(QString());
  EXPECT_FALSE(icon.has_shape());
  icon.set_name(QStringLiteral("wifi"));
  EXPECT_TRUE(icon.has_shape());
  // The three renames are "wifi" to "wifi-off", then to the empty name, then back to "wifi".
  // Changing to a name without a shape counts like any other.
  EXPECT_EQ(renamed.count(), 3);
}

TEST(IconPathTest, ReadsTheNotationAndRefusesAnythingElse) {
  const auto square = parse_icon_path("M 0 0 L 2 0 L 2 2 L 0 2 Z");
  ASSERT_TRUE(square.has_value());
  EXPECT_EQ(square->boundingRect(), QRectF(0, 0, 2, 2));
  // A QPainterPath starts with the even-odd rule, so the parser has to set the winding rule
  // itself.
  EXPECT_EQ(square->fillRule(), Qt::WindingFill);
  // A subpath that does not end on its start is closed by a straight line.
  const auto open_end = parse_icon_path("M 0 0 L 4 0 L 4 4 Z");
  ASSERT_TRUE(open_end.has_value());
  EXPECT_TRUE(open_end->contains(QPointF(3, 1)));
  // In order: a line with one coordinate missing, a path that does not begin with M, an
  // unsupported command, a subpath without its closing Z, a coordinate that is not a number, and a
  // Z with nothing to close.
  for (const char* bad : {"M 0 0 L 1", "L 1 1 Z", "M 0 0 Q 1 1 2 2 Z", "M 0 0 L 1 1", "M 0 x L 1 1 Z", "Z"}) {
    EXPECT_FALSE(parse_icon_path(bad).has_value()) << bad;
  }
}

TEST(IconSceneTest, AnIconInTheSceneDrawsItsShape) {
  auto harness = testing::Harness::start();
  ASSERT_NE(harness, nullptr);
  QObject* icon =
      harness->create_qml(QStringLiteral("Rectangle { x: 100; y: 100; width: 48; height: 48; color: '#000000'\n"
                                         "  Icon { objectName: 'probe'; name: 'stop'; size: 48; color: '#ef4444' } }"));
  ASSERT_NE(icon, nullptr);
  const QImage picture = harness->grab();
  // "stop" spans 6 to 18 of 24, which at size 48 and offset 100 is 112 to 136 in the window. Pixel
  // 124 is its centre; pixel 104 is inside the rectangle but outside the shape, so the black
  // background must show there.
  EXPECT_TRUE(testing::near(picture.pixelColor(124, 124), QColor(0xef, 0x44, 0x44)));
  EXPECT_TRUE(testing::near(picture.pixelColor(104, 104), QColor(0, 0, 0)));
}

}  // namespace
}  // namespace ui
