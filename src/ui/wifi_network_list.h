#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace ui {

// One row of the WiFi network list.
struct WifiNetwork {
  QString ssid;
  int signal = 0;  // percent, as the network manager reports it
  bool secured = false;

  bool operator==(const WifiNetwork&) const = default;
};

// The networks of one scan, as a list model with the roles `ssid`, `signal` and `secured`. A list
// never changes after it is made: each scan result is a new list.
class WifiNetworkList : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("a network list comes from a WiFi scan")
  Q_PROPERTY(int count READ count CONSTANT)

 public:
  enum Role { ssid_role = Qt::UserRole + 1, signal_role, secured_role };

  explicit WifiNetworkList(std::vector<WifiNetwork> rows, QObject* parent = nullptr);

  int count() const { return static_cast<int>(rows_.size()); }
  const std::vector<WifiNetwork>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  const std::vector<WifiNetwork> rows_;
};

}  // namespace ui
