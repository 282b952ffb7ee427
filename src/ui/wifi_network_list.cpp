/*
 * Serves a fixed vector of networks to Qt views: rowCount() bounds the rows, data() picks one
 * field of a row by its role, and roleNames() gives the names under which QML delegates read those
 * roles.
 */
#include "ui/wifi_network_list.h"

#include <utility>

namespace ui {

WifiNetworkList::WifiNetworkList(std::vector<WifiNetwork> rows, QObject* parent)
    : QAbstractListModel(parent), rows_(std::move(rows)) {}

int WifiNetworkList::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is itself a row, and rows have no children.
  return parent.isValid() ? 0 : count();
}

QVariant WifiNetworkList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
    return {};
  }
  const WifiNetwork& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case ssid_role:
    case Qt::DisplayRole:
      return row.ssid;
    case signal_role:
      return row.signal;
    case secured_role:
      return row.secured;
    default:
      return {};
  }
}

QHash<int, QByteArray> WifiNetworkList::roleNames() const {
  return {{ssid_role, "ssid"}, {signal_role, "signal"}, {secured_role, "secured"}};
}

}  // namespace ui
