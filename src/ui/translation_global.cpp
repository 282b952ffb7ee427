#include "ui/translation_global.h"

#include <QThread>

#include <algorithm>

#include "ui/engine_instance.h"

namespace ui {

namespace {

// Name of the engine's dynamic property through which create() finds the window's instance.
constexpr const char* kEngineProperty = "_terminal_translation_global";

constexpr std::array<TranslationGlobal::Entry, TranslationGlobal::key_count> kDefaults{{
    {"admin_pin_changed", "Admin-PIN geändert!"},
    {"admin_pin_hint", "6-stellige PIN für Admin-Zugang"},
    {"admin_pin_invalid", "PIN muss genau 6 Ziffern haben"},
    {"admin_pin_setting", "Admin-PIN"},
    {"app_title", "Time Terminal"},
    {"auth_failed", "Authentifizierung fehlgeschlagen"},
    {"auth_methods", "Authentifizierungsmethoden"},
    {"authenticating", "Authentifizierung..."},
    {"back", "Zurück"},
    {"break_end", "Weiter"},
    {"break_ended", "Pause beendet!"},
    {"break_start", "Pause"},
    {"break_started", "Pause gestartet!"},
    {"cached_users", "Zwischengespeicherte Benutzer"},
    {"cancel", "Abbrechen"},
    {"capturing", "Wird erfasst..."},
    {"change_admin_pin", "Admin-PIN ändern"},
    {"clear_all_fingerprints", "Alle Fingerabdrücke löschen"},
    {"clock_in", "Kommen"},
    {"clock_out", "Gehen"},
    {"clocked_in", "Erfolgreich eingestempelt!"},
    {"clocked_out", "Erfolgreich ausgestempelt!"},
    {"close", "Schließen"},
    {"company", "Firma"},
    {"config_missing", "Konfiguration fehlt"},
    {"configure_wifi", "WLAN konfigurieren"},
    {"confirm_clear_fingerprints", "Alle Fingerabdrücke vom Sensor löschen?"},
    {"confirm_register_key", "Support-Schlüssel beim Server registrieren?"},
    {"confirm_restart", "Terminal jetzt neu starten?"},
    {"confirm_shutdown", "Terminal jetzt herunterfahren?"},
    {"confirm_start_support", "Remote Support Tunnel starten?"},
    {"confirm_stop_support", "Remote Support Tunnel beenden?"},
    {"confirmation", "Bestätigung"},
    {"connect", "Verbinden"},
    {"connect_wifi", "WLAN Verbinden"},
    {"connecting", "Verbinde..."},
    {"connection_failed", "Verbindung fehlgeschlagen"},
    {"connection_status", "Verbindungsstatus"},
    {"could_not_start_registration", "Registrierung konnte nicht gestartet werden"},
    {"delete", "Löschen"},
    {"detecting_fingerprint", "Fingerabdruck wird erkannt..."},
    {"enter_pin", "PIN eingeben"},
    {"error", "Fehler"},
    {"error_prefix", "Fehler"},
    {"exit", "Beenden"},
    {"fingerprint", "Fingerabdruck"},
    {"fingerprint_enabled", "Fingerabdruck aktiviert"},
    {"fingerprint_management", "Fingerabdruckverwaltung"},
    {"fingerprint_management_desc", "Registrierte Fingerabdrücke auf diesem Terminal können hier verwaltet werden."},
    {"fingerprint_not_available", "Fingerprint nicht verfügbar"},
    {"generate_config_hint",
     "Generieren Sie die Konfiguration im Kalto ERP\nunter Einstellungen → Zeiterfassung → Terminals"},
    {"invalid_user_id", "Ungültige Benutzer-ID"},
    {"key_registered_success", "Schlüssel erfolgreich registriert"},
    {"key_registration_failed", "Schlüsselregistrierung fehlgeschlagen"},
    {"lan_ip", "LAN IP"},
    {"language", "Sprache"},
    {"last_sync", "Letzte Synchronisierung"},
    {"lift_finger", "Finger anheben"},
    {"maintenance", "Wartung"},
    {"network_name", "Netzwerkname (SSID)"},
    {"network_status", "Netzwerkstatus"},
    {"never", "Nie"},
    {"nfc_card", "NFC-Karte"},
    {"nfc_enabled", "NFC-Karte aktiviert"},
    {"nfc_not_available", "NFC nicht verfügbar"},
    {"nfc_registered", "NFC-Karte registriert!"},
    {"no_networks_found", "Keine Netzwerke gefunden"},
    {"no_user_logged_in", "Kein Benutzer angemeldet"},
    {"not_connected", "Nicht verbunden"},
    {"offline", "Offline"},
    {"online", "Online"},
    {"or", "oder"},
    {"password", "Passwort"},
    {"pending_offline_entries", "Ausstehende Offline-Einträge"},
    {"pin_enabled", "PIN-Eingabe aktiviert"},
    {"place_finger_1", "Finger auflegen (1/6)"},
    {"place_finger_2", "Finger auflegen (2/6)"},
    {"place_finger_3", "Finger auflegen (3/6)"},
    {"place_finger_4", "Finger auflegen (4/6)"},
    {"place_finger_5", "Finger auflegen (5/6)"},
    {"place_finger_6", "Finger auflegen (6/6)"},
    {"please_create_config", "Bitte erstellen Sie eine Konfigurationsdatei:"},
    {"please_wait", "Bitte warten..."},
    {"power", "Stromversorgung"},
    {"power_desc", "Terminal neu starten oder herunterfahren."},
    {"power_off", "Ausschalten"},
    {"present_nfc_card", "Karte an Lesegerät halten"},
    {"public_ip", "Öffentliche IP"},
    {"re_register_key", "Erneut registrieren"},
    {"reading_card", "Karte wird gelesen..."},
    {"reading_nfc", "NFC-Karte wird gelesen..."},
    {"reboot_required", "Neustart erforderlich"},
    {"register_fingerprint", "Fingerabdruck registrieren"},
    {"register_fingerprint_title", "Fingerabdruck registrieren"},
    {"register_key", "Schlüssel registrieren"},
    {"register_nfc", "NFC-Karte registrieren"},
    {"register_nfc_title", "NFC-Karte registrieren"},
    {"registering_card", "Karte wird registriert..."},
    {"registering_key", "Registriere..."},
    {"registration_failed", "Registrierung fehlgeschlagen"},
    {"remote_support", "Remote Support"},
    {"rescan", "Neu suchen"},
    {"restart", "Neustart"},
    {"restart_required_hint", "Neustart erforderlich für Sprachänderung"},
    {"save", "Speichern"},
    {"saving", "Wird gespeichert..."},
    {"scanning_networks", "Suche nach Netzwerken..."},
    {"select_action", "Aktion wählen"},
    {"settings", "Einstellungen"},
    {"shutdown", "Herunterfahren"},
    {"spacebar", "Leerzeichen"},
    {"start_support", "Support starten"},
    {"start_update", "Update starten"},
    {"stop_support", "Support beenden"},
    {"successfully_registered", "Erfolgreich registriert!"},
    {"support_connected", "Verbunden"},
    {"support_connecting", "Verbinde..."},
    {"support_description", "SSH-Tunnel für Fernwartung über einen VPS-Server."},
    {"support_disconnected", "Getrennt"},
    {"support_error", "Fehler"},
    {"support_key_not_registered", "Schlüssel nicht registriert"},
    {"support_key_registered", "Schlüssel registriert"},
    {"support_not_configured", "Nicht konfiguriert"},
    {"support_port", "Tunnel Port"},
    {"support_vps", "VPS Host"},
    {"system_info", "Systeminformationen"},
    {"system_update", "System Update"},
    {"system_update_desc", "Aktualisiert das Betriebssystem und installierte Pakete."},
    {"tab_auth", "Authentifizierung"},
    {"tab_fingerprints", "Fingerabdrücke"},
    {"tab_maintenance", "Wartung"},
    {"tab_network", "Netzwerk"},
    {"tab_system", "System"},
    {"terminal_id", "Terminal-ID"},
    {"terminal_name", "Terminal-Name"},
    {"timeout", "Zeitüberschreitung"},
    {"unknown_error", "Unbekannter Fehler"},
    {"update_complete", "Update abgeschlossen"},
    {"update_running", "System Update läuft..."},
    {"update_starting", "System Update wird gestartet..."},
    {"update_success", "Update erfolgreich abgeschlossen!"},
    {"version", "Version"},
    {"wifi_ssid", "WLAN (SSID)"},
}};

constexpr bool keys_strictly_ascending() {
  for (std::size_t i = 1; i < kDefaults.size(); ++i) {
    if (!(kDefaults[i - 1].key < kDefaults[i].key)) {
      return false;
    }
  }
  return true;
}
static_assert(keys_strictly_ascending(), "keys must be unique and sorted for lookup");

bool is_known_key(std::string_view key) {
  return std::binary_search(kDefaults.begin(), kDefaults.end(), TranslationGlobal::Entry{key, {}},
                            [](const auto& a, const auto& b) { return a.key < b.key; });
}

QString to_qstring(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

const std::array<TranslationGlobal::Entry, TranslationGlobal::key_count>& TranslationGlobal::defaults() {
  return kDefaults;
}

TranslationGlobal::TranslationGlobal(QObject* parent) : QQmlPropertyMap(this, parent) {
  for (const auto& entry : kDefaults) {
    insert(to_qstring(entry.key), to_qstring(entry.text));
  }
  // No key may be added after this point: the texts are exactly the catalogue's keys.
  freeze();
}

TranslationGlobal::~TranslationGlobal() = default;

void TranslationGlobal::expose_to(QQmlEngine& engine) {
  detail::expose_instance(engine, kEngineProperty, this);
}

TranslationGlobal* TranslationGlobal::create(QQmlEngine* qml_engine, QJSEngine* /*js_engine*/) {
  return detail::exposed_instance<TranslationGlobal>(qml_engine, kEngineProperty);
}

bool TranslationGlobal::set_text(std::string_view key, std::string_view text) {
  Q_ASSERT(thread() == QThread::currentThread());
  if (!is_known_key(key)) {
    return false;
  }
  const QString name = to_qstring(key);
  QString value = to_qstring(text);
  if (this->value(name).toString() != value) {
    insert(name, value);
  }
  return true;
}

QString TranslationGlobal::text(std::string_view key) const {
  if (!is_known_key(key)) {
    return {};
  }
  return value(to_qstring(key)).toString();
}

QVariant TranslationGlobal::updateValue(const QString& key, const QVariant& /*input*/) {
  return value(key);
}

}  // namespace ui
