#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ui::testing {

// Records, in order, the name of every property of `target` that notifies a change, plus entries a
// test adds itself (for instance "invoke:wifi_connect" from a callback handler).
class ChangeRecorder : public QObject {
  Q_OBJECT

 public:
  explicit ChangeRecorder(QObject* target);

  void note(const QString& entry) { entries_.append(entry); }
  const QStringList& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private Q_SLOTS:
  void changed();

 private:
  QObject* target_;
  QHash<int, QString> property_by_signal_;
  QStringList entries_;
};

}  // namespace ui::testing
