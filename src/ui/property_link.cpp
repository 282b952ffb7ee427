/*
 * Keeps two properties equal in both directions. The setters and componentComplete end in relink,
 * which drops the old link and, once the element is complete and both ends are given, resolves the
 * properties, connects their notify signals and copies the first to the second. From then on, a
 * notify signal runs the slot that copies its side to the other.
 */
#include "ui/property_link.h"

#include <QMetaMethod>
#include <QtGlobal>

namespace ui {

PropertyLink::PropertyLink(QObject* parent) : QObject(parent) {}

PropertyLink::~PropertyLink() = default;

void PropertyLink::set_first(QObject* object) {
  if (first_ == object) {
    return;
  }
  first_ = object;
  Q_EMIT firstChanged();
  relink();
}

void PropertyLink::set_first_property(const QString& name) {
  if (first_property_ == name) {
    return;
  }
  first_property_ = name;
  Q_EMIT first_propertyChanged();
  relink();
}

void PropertyLink::set_second(QObject* object) {
  if (second_ == object) {
    return;
  }
  second_ = object;
  Q_EMIT secondChanged();
  relink();
}

void PropertyLink::set_second_property(const QString& name) {
  if (second_property_ == name) {
    return;
  }
  second_property_ = name;
  Q_EMIT second_propertyChanged();
  relink();
}

// QML assigns the properties one by one; holding relink back until now avoids linking, or warning
// about, a half-configured element.
void PropertyLink::componentComplete() {
  complete_ = true;
  relink();
}

void PropertyLink::relink() {
  // The old connections go first, so a former object can no longer trigger the slots.
  // Disconnecting an empty connection does nothing.
  QObject::disconnect(first_connection_);
  QObject::disconnect(second_connection_);
  first_target_ = QQmlProperty();
  second_target_ = QQmlProperty();
  if (!complete_ || first_.isNull() || second_.isNull() || first_property_.isEmpty() || second_property_.isEmpty()) {
    return;
  }
  first_target_ = QQmlProperty(first_.data(), first_property_);
  second_target_ = QQmlProperty(second_.data(), second_property_);
  if (!first_target_.isValid() || !second_target_.isValid() || !first_target_.hasNotifySignal() ||
      !second_target_.hasNotifySignal()) {
    qWarning("PropertyLink: cannot link %s and %s", qPrintable(first_property_), qPrintable(second_property_));
    first_target_ = QQmlProperty();
    second_target_ = QQmlProperty();
    return;
  }
  const QMetaObject& meta = staticMetaObject;
  // The slots are found by their signature text, so renaming one in the header means changing the
  // string here.
  first_connection_ = QObject::connect(first_.data(), first_target_.property().notifySignal(), this,
                                       meta.method(meta.indexOfSlot("first_changed()")));
  second_connection_ = QObject::connect(second_.data(), second_target_.property().notifySignal(), this,
                                        meta.method(meta.indexOfSlot("second_changed()")));
  copy(first_target_, second_target_);
}

void PropertyLink::copy(const QQmlProperty& from, QQmlProperty& to) {
  const QVariant value = from.read();
  // This comparison ends the echo: writing the second property fires its signal, second_changed
  // then finds both values equal and writes nothing back.
  if (to.read() != value) {
    to.write(value);
  }
}

void PropertyLink::first_changed() {
  if (first_target_.isValid()) {
    copy(first_target_, second_target_);
  }
}

void PropertyLink::second_changed() {
  if (second_target_.isValid()) {
    copy(second_target_, first_target_);
  }
}

}  // namespace ui
