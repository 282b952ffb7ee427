#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QStringView>

#include <optional>
#include <string_view>
#include <vector>

namespace ui {

// One pictogram: its view box (origin 0, 0) and its outline, filled under the non-zero rule.
struct IconShape {
  std::string_view name;
  QRectF view_box;
  QPainterPath outline;
};

// The 24 shapes in the order names are tested. Built once, on first use, on the UI thread.
const std::vector<IconShape>& icon_shapes();

// The shape called exactly `name` (same bytes: no case folding, no trimming), or nullptr.
const IconShape* find_icon_shape(QStringView name);

// Reads path notation with absolute commands only: "M x y", "L x y", "C x1 y1 x2 y2 x y" and "Z",
// separated by spaces. Every subpath is closed. Nothing for text that does not follow it.
std::optional<QPainterPath> parse_icon_path(std::string_view text);

}  // namespace ui
