#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQmlProperty>
#include <QString>

namespace ui {

// Makes two properties one value: a change of either is written to the other, so writes on both
// sides keep working (a QML binding would be dropped by the first write on its target). When the
// link is made, the second property takes the value of the first.
//
//   PropertyLink { first: AppState; first_property: "wifi_password"; second: wifi_modal; second_property:
//   "password_text" }
class PropertyLink : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* first READ first WRITE set_first NOTIFY firstChanged)
  Q_PROPERTY(QString first_property READ first_property WRITE set_first_property NOTIFY first_propertyChanged)
  Q_PROPERTY(QObject* second READ second WRITE set_second NOTIFY secondChanged)
  Q_PROPERTY(QString second_property READ second_property WRITE set_second_property NOTIFY second_propertyChanged)

 public:
  explicit PropertyLink(QObject* parent = nullptr);
  ~PropertyLink() override;

  QObject* first() const { return first_; }
  void set_first(QObject* object);
  const QString& first_property() const { return first_property_; }
  void set_first_property(const QString& name);
  QObject* second() const { return second_; }
  void set_second(QObject* object);
  const QString& second_property() const { return second_property_; }
  void set_second_property(const QString& name);

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void firstChanged();
  void first_propertyChanged();
  void secondChanged();
  void second_propertyChanged();

 private Q_SLOTS:
  void first_changed();
  void second_changed();

 private:
  void relink();
  static void copy(const QQmlProperty& from, QQmlProperty& to);

  bool complete_ = false;
  QPointer<QObject> first_;
  QString first_property_;
  QPointer<QObject> second_;
  QString second_property_;
  QQmlProperty first_target_;
  QQmlProperty second_target_;
  QMetaObject::Connection first_connection_;
  QMetaObject::Connection second_connection_;
};

}  // namespace ui
