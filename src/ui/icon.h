#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace ui {

struct IconShape;

// A square pictogram of `size` by `size` showing the shape called `name` in `color`. The view box is
// scaled uniformly and centred; a name that is no shape draws nothing. Takes no input.
class Icon : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name READ name WRITE set_name NOTIFY nameChanged)
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY colorChanged)
  Q_PROPERTY(qreal size READ icon_size WRITE set_icon_size NOTIFY sizeChanged)
  // Whether `name` selects a shape; lets tests and users tell an empty icon from a drawn one.
  Q_PROPERTY(bool has_shape READ has_shape NOTIFY nameChanged)

 public:
  explicit Icon(QQuickItem* parent = nullptr);
  ~Icon() override;

  const QString& name() const { return name_; }
  void set_name(const QString& name);
  const QColor& color() const { return color_; }
  void set_color(const QColor& color);
  qreal icon_size() const { return size_; }
  void set_icon_size(qreal size);
  bool has_shape() const { return shape_ != nullptr; }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void nameChanged();
  void colorChanged();
  void sizeChanged();

 private:
  QString name_;
  QColor color_;
  qreal size_ = 24;
  const IconShape* shape_ = nullptr;  // one of the process-wide shapes, or none
};

}  // namespace ui
