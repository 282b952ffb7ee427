/*
 * Runs darken over a table of colours and factors and compares each result with a precomputed
 * colour, naming the input, factor and result when they differ.
 */
#include <gtest/gtest.h>
#include <QColor>

#include "support/ui/harness.h"
#include "ui/colors.h"

namespace ui {
namespace {

struct DarkenCase {
  QColor input;
  double factor;
  QColor expected;
};

TEST(DarkenTest, DividesTheHsvValueAndKeepsHueSaturationAndAlpha) {
  // The HSV value is divided by one plus the factor. For the first row the value is 0xf6 = 246,
  // and 246 / 1.2 = 205, the blue of the result; white by 0.25 gives 255 / 1.25 = 204. A factor of
  // 0 divides by 1.
  const DarkenCase cases[] = {
      {QColor(0x3b, 0x82, 0xf6), 0.2, QColor(49, 108, 205)},      // primary, pressed
      {QColor(0xef, 0x44, 0x44), 0.1, QColor(217, 62, 62)},       // danger, hover
      {QColor(0x33, 0x41, 0x55), 0.2, QColor(43, 54, 71)},        // surface_light, pressed
      {QColor(255, 255, 255), 0.25, QColor(204, 204, 204)},       // grey has no hue
      {QColor(0, 0, 0), 0.2, QColor(0, 0, 0)},                    // black stays black
      {QColor(255, 0, 0, 128), 0.2, QColor(213, 0, 0, 128)},      // alpha kept
      {QColor(0x22, 0xc5, 0x5e), 0.0, QColor(0x22, 0xc5, 0x5e)},  // no change
  };
  for (const DarkenCase& c : cases) {
    const QColor result = darken(c.input, c.factor);
    EXPECT_TRUE(testing::near(result, c.expected, 1))
        << c.input.name(QColor::HexArgb).toStdString() << " by " << c.factor << " gave "
        << result.name(QColor::HexArgb).toStdString();
  }
}

}  // namespace
}  // namespace ui
