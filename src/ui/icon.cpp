/*
 * Paints a named vector shape as a scene item. The setters ignore an equal value; otherwise they
 * store it, emit their signal and request a repaint, and paint() later reads the stored state. The
 * shape is looked up when the name is set, not while painting.
 */
#include "ui/icon.h"

#include <QPainter>

#include <algorithm>

#include "ui/icon_shapes.h"

namespace ui {

Icon::Icon(QQuickItem* parent) : QQuickPaintedItem(parent), name_(QStringLiteral("clock")), color_(0xf1, 0xf5, 0xf9) {
  shape_ = find_icon_shape(name_);
  setAntialiasing(true);
  setFillColor(Qt::transparent);
  setImplicitSize(size_, size_);
  setSize(QSizeF(size_, size_));
}

Icon::~Icon() = default;

void Icon::set_name(const QString& name) {
  if (name == name_) {
    return;
  }
  name_ = name;
  // Must precede the signal: has_shape also notifies through nameChanged, and its readers need the
  // new shape.
  shape_ = find_icon_shape(name_);
  Q_EMIT nameChanged();
  update();
}

void Icon::set_color(const QColor& color) {
  if (color == color_) {
    return;
  }
  color_ = color;
  Q_EMIT colorChanged();
  update();
}

void Icon::set_icon_size(qreal size) {
  if (size == size_) {
    return;
  }
  size_ = size;
  setImplicitSize(size_, size_);
  setSize(QSizeF(size_, size_));
  Q_EMIT sizeChanged();
  update();
}

void Icon::paint(QPainter* painter) {
  if (shape_ == nullptr || size_ <= 0) {
    return;
  }
  const QRectF& box = shape_->view_box;
  // Uniform scale by the smaller factor, view box centred in the size-by-size square.
  const qreal scale = std::min(size_ / box.width(), size_ / box.height());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->translate(size_ / 2, size_ / 2);
  painter->scale(scale, scale);
  // Transforms reach the points in reverse call order: centre to origin, scale, then move to
  // mid-square. A 24 by 12 box at size 48 scales by 2.
  painter->translate(-box.center());
  painter->fillPath(shape_->outline, color_);
  painter->restore();
}

}  // namespace ui
