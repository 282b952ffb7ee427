#pragma once

#include <QColor>

namespace ui {

// The hover and pressed shade of a colour: its HSV value divided by 1 + `factor` (0.1 for hover,
// 0.2 for pressed), hue, saturation and alpha kept.
QColor darken(const QColor& color, double factor);

}  // namespace ui
