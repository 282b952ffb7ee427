#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

#include "ui/app_state_types.h"
#include "ui/property_macros.h"
#include "ui/wifi_network_list.h"

class QJSEngine;
class QQmlEngine;

namespace ui {

// The global through which the program and the screens talk: every value the program shows, every
// value a screen hands back, and the callbacks by which a touch reaches the program. The program
// writes properties and registers handlers (`on_<callback>`); QML binds to the properties and
// invokes the callbacks. One instance per main window, on the UI thread only.
class AppState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  // Screen selection, employee flow and result screens.
  UI_PROPERTY(int, current_screen, 0)
  UI_PROPERTY(int, auth_method, 0)
  UI_PROPERTY(QString, user_name, {})
  UI_PROPERTY(QString, work_state, {})
  UI_PROPERTY(QString, work_time, {})
  UI_PROPERTY(int, clock_action, 0)
  UI_PROPERTY(QString, success_message, {})
  UI_PROPERTY(QString, error_message, {})
  UI_PROPERTY(QString, pin_input, {})
  UI_PROPERTY(QString, clock_time, QStringLiteral("00:00"))
  UI_PROPERTY(QString, clock_date, QStringLiteral("01.01.2024"))
  UI_PROPERTY(QString, system_config_path, QStringLiteral("/etc/velko-time-terminal/config.toml"))
  UI_PROPERTY(QString, local_config_path, QStringLiteral("./config.toml"))

  // Identification methods and connection state.
  UI_PROPERTY(bool, nfc_available, false)
  UI_PROPERTY(bool, fingerprint_available, false)
  UI_PROPERTY(bool, pin_available, true)
  UI_PROPERTY(bool, wifi_connected, false)
  UI_PROPERTY(bool, server_online, false)
  UI_PROPERTY(bool, system_online, false)

  // Enrolment.
  UI_PROPERTY(int, fingerprint_enroll_step, 0)
  UI_PROPERTY(int, nfc_enroll_step, 0)
  UI_PROPERTY(QString, nfc_enroll_message, {})

  // Admin area.
  UI_PROPERTY(bool, admin_mode, false)
  UI_PROPERTY(bool, admin_login_visible, false)
  UI_PROPERTY(QString, admin_login_pin, {})
  UI_PROPERTY(QString, admin_login_message, {})
  UI_PROPERTY(int, admin_tab, 0)
  UI_PROPERTY(QString, admin_terminal_id, {})
  UI_PROPERTY(QString, admin_terminal_name, {})
  UI_PROPERTY(QString, admin_company, {})
  UI_PROPERTY(QString, app_version, {})
  UI_PROPERTY(QString, last_sync_text, {})
  UI_PROPERTY(int, admin_cached_users, 0)
  UI_PROPERTY(int, admin_pending_entries, 0)
  UI_PROPERTY(QString, current_language, QStringLiteral("de"))
  UI_PROPERTY(bool, language_changed, false)
  UI_PROPERTY(QString, admin_public_ip, {})
  UI_PROPERTY(QString, admin_lan_ip, {})
  UI_PROPERTY(QString, admin_wifi_ssid, {})
  UI_PROPERTY(bool, admin_pin_enabled, true)
  UI_PROPERTY(bool, admin_nfc_enabled, true)
  UI_PROPERTY(bool, admin_fingerprint_enabled, true)
  UI_PROPERTY(bool, admin_pin_dialog_visible, false)
  UI_PROPERTY(QString, admin_pin_input, {})
  UI_PROPERTY(QString, admin_pin_error, {})
  UI_PROPERTY(bool, admin_pin_changed, false)
  UI_PROPERTY(QString, confirm_action, {})
  UI_PROPERTY(QString, confirm_message, {})
  UI_PROPERTY(bool, confirm_visible, false)

  // Remote support.
  UI_PROPERTY(bool, support_configured, false)
  UI_PROPERTY(bool, support_key_registered, false)
  UI_PROPERTY(bool, support_registering, false)
  UI_PROPERTY(int, support_state, 0)
  UI_PROPERTY(QString, support_vps_host, {})
  UI_PROPERTY(int, support_tunnel_port, 0)
  UI_PROPERTY(QString, support_message, {})

  // System update.
  UI_PROPERTY(bool, update_modal_visible, false)
  UI_PROPERTY(bool, update_running, false)
  UI_PROPERTY(QString, update_log, {})
  UI_PROPERTY(bool, update_reboot_required, false)
  // The last update ended with a failure; its modal's header says so.
  UI_PROPERTY(bool, update_failed, false)

  // WiFi. `wifi_networks` is replaced as a whole by every scan result.
  UI_PROPERTY(bool, wifi_modal_visible, false)
  UI_PROPERTY(int, wifi_state, 0)
  Q_PROPERTY(ui::WifiNetworkList* wifi_networks READ wifi_networks NOTIFY wifi_networksChanged)
  UI_PROPERTY(QString, wifi_selected_ssid, {})
  UI_PROPERTY(QString, wifi_password, {})
  UI_PROPERTY(bool, wifi_selected_secured, false)
  UI_PROPERTY(QString, wifi_message, {})

  // Callbacks, invoked from QML, handled by the program.
  UI_CALLBACK1(pin_submitted, const QString&)
  UI_CALLBACK1(request_clock_action, int)
  UI_CALLBACK0(back_to_idle)
  UI_CALLBACK0(start_fingerprint_enrollment)
  UI_CALLBACK0(cancel_fingerprint_enrollment)
  UI_CALLBACK0(start_nfc_enrollment)
  UI_CALLBACK0(cancel_nfc_enrollment)
  UI_CALLBACK1(admin_login, const QString&)
  UI_CALLBACK0(exit_admin)
  UI_CALLBACK1(language_selected, const QString&)
  UI_CALLBACK0(save_admin_settings)
  UI_CALLBACK1(change_admin_pin, const QString&)
  UI_CALLBACK0(action_confirmed)
  UI_CALLBACK0(wifi_scan)
  UI_CALLBACK0(wifi_connect)
  UI_CALLBACK0(start_system_update)
  UI_CALLBACK0(request_reboot)
  UI_CALLBACK0(clear_fingerprints)
  UI_CALLBACK0(request_shutdown)

 public:
  // The window makes the one instance; QML cannot (no default constructor).
  explicit AppState(QObject* parent);
  ~AppState() override;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Makes this instance the one that create() returns for `engine`.
  void expose_to(QQmlEngine& engine);
  // QML singleton factory: the instance exposed to that engine, owned by C++.
  static AppState* create(QQmlEngine* qml_engine, QJSEngine* js_engine);

  // The admin screen is shown: it belongs to the administrator, and nothing of an employee's session
  // (a time-out, an identification's result) may switch it away.
  bool admin_shown() const { return current_screen() == static_cast<int>(Screen::admin); }

  // Typed writes of the enumerations.
  void set_current_screen(Screen screen) { set_current_screen(static_cast<int>(screen)); }
  void set_clock_action(ClockAction action) { set_clock_action(static_cast<int>(action)); }
  void set_admin_tab(AdminTab tab) { set_admin_tab(static_cast<int>(tab)); }
  void set_nfc_enroll_step(NfcEnrollStep step) { set_nfc_enroll_step(static_cast<int>(step)); }
  void set_support_state(SupportTunnelState state) { set_support_state(static_cast<int>(state)); }
  void set_wifi_state(WifiState state) { set_wifi_state(static_cast<int>(state)); }
  void set_auth_method(AuthMethod method) { set_auth_method(static_cast<int>(method)); }

  WifiNetworkList* wifi_networks() const { return wifi_networks_; }
  // Replaces the network list by a new one holding `rows` (never merged with the previous list).
  void set_wifi_networks(std::vector<WifiNetwork> rows);

 Q_SIGNALS:
  void wifi_networksChanged();

 private:
  WifiNetworkList* wifi_networks_ = nullptr;  // child of this object
};

}  // namespace ui
