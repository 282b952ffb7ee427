/*
 * Derives darker shades in HSV space.
 */
#include "ui/colors.h"

namespace ui {

QColor darken(const QColor& color, double factor) {
  const QColor hsv = color.toHsv();
  float hue = 0;
  float saturation = 0;
  float value = 0;
  float alpha = 0;
  hsv.getHsvF(&hue, &saturation, &value, &alpha);
  // A grey's hue of -1 is accepted here; value 0.6 with factor 0.2 becomes 0.5.
  return QColor::fromHsvF(hue, saturation, static_cast<float>(value / (1.0 + factor)), alpha);
}

}  // namespace ui
