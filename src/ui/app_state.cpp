#include "ui/app_state.h"

#include <utility>

#include "ui/engine_instance.h"

namespace ui {

namespace {
constexpr const char* kEngineProperty = "_terminal_app_state";
}  // namespace

AppState::AppState(QObject* parent) : QObject(parent), wifi_networks_(new WifiNetworkList({}, this)) {}

AppState::~AppState() = default;

void AppState::expose_to(QQmlEngine& engine) {
  detail::expose_instance(engine, kEngineProperty, this);
}

AppState* AppState::create(QQmlEngine* qml_engine, QJSEngine* /*js_engine*/) {
  return detail::exposed_instance<AppState>(qml_engine, kEngineProperty);
}

void AppState::set_wifi_networks(std::vector<WifiNetwork> rows) {
  WifiNetworkList* previous = wifi_networks_;
  wifi_networks_ = new WifiNetworkList(std::move(rows), this);
  Q_EMIT wifi_networksChanged();
  // Bindings have moved to the new list by now; the old one goes once control is back in the loop.
  previous->deleteLater();
}

}  // namespace ui
