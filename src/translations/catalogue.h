/*
 * Holds the texts of one language as plain structs of strings, with enough metadata to fill and
 * walk them without naming each member. A section record exposes a span of Field entries; the
 * reader matches a document key against the entry's key and writes the text through the entry's
 * member pointer. Translations gathers the sections under the names the document uses for its
 * tables. The records check nothing themselves: a default-constructed one holds empty strings, and
 * completeness is the work of read_catalogue.
 */
#pragma once

// The catalogue of one language: 20 section records, 143 texts. Every field is named exactly like its
// key in the catalogue document, and every record declares its fields in document order.

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace translations {

// One text field of a section record: its key in the document and the member that holds it.
template <typename Record>
struct Field {
  // Only a view, so the characters must outlive the field table, as string literals do. The reader
  // compares it whole with the document's key, and it is also the name shown in a "missing field"
  // error.
  std::string_view key;
  // Applied as record.*(field->member), which lets a single loop in read_section write the texts
  // of differently shaped records.
  std::string Record::*member;
};

// A new text needs the member, an entry in fields() and the key in both embedded documents. An
// entry whose key a document lacks makes reading that document fail, while a member left out of
// fields() just stays empty, with no error.
struct GeneralTranslations {
  std::string app_title;
  std::string online;
  std::string offline;
  std::string or_;  // C++ keywords get a trailing underscore; the key stays "or"
  std::string cancel;
  std::string back;
  std::string save;
  std::string close;
  std::string delete_;  // key "delete"
  std::string error;
  std::string confirmation;
  std::string please_wait;
  // This text and `never` are also looked up by bare key through kMessageKeys, so a rename has to
  // reach that table too.
  std::string not_connected;
  std::string never;

  // Ends up in the error for a section that is not a table: `general = 5` gives "invalid type:
  // integer `5`, expected struct GeneralTranslations".
  static constexpr std::string_view record_name = "GeneralTranslations";
  // The order of the entries decides which key is reported when several are missing, because
  // read_section names the first unfilled one. The span does not own the entries, so they must
  // outlive its use.
  static std::span<const Field<GeneralTranslations>> fields();
};

// None of these texts is in kMessageKeys, so translate("nfc_card") in any language just returns
// "nfc_card"; they have to be taken from a parsed catalogue.
struct IdleTranslations {
  std::string nfc_card;
  std::string fingerprint;
  std::string enter_pin;

  static constexpr std::string_view record_name = "IdleTranslations";
  static std::span<const Field<IdleTranslations>> fields();
};

// Filled from the table `auth`. Table names are compared whole, so `admin_auth` is a different
// section and does not land here.
struct AuthTranslations {
  std::string detecting_fingerprint;
  std::string reading_nfc;
  std::string authenticating;

  static constexpr std::string_view record_name = "AuthTranslations";
  static std::span<const Field<AuthTranslations>> fields();
};

// These keys are easily confused with those of SuccessTranslations: translate finds `clocked_in`
// there, but hands `clock_in` back unchanged because it is not a message key.
struct ActionTranslations {
  std::string select_action;
  std::string clock_in;
  std::string clock_out;
  std::string break_start;
  std::string break_end;
  std::string register_fingerprint;
  std::string register_nfc;

  static constexpr std::string_view record_name = "ActionTranslations";
  static std::span<const Field<ActionTranslations>> fields();
};

struct SuccessTranslations {
  std::string clocked_in;
  std::string clocked_out;
  std::string break_started;
  std::string break_ended;

  static constexpr std::string_view record_name = "SuccessTranslations";
  static std::span<const Field<SuccessTranslations>> fields();
};

// The table in the document is called `errors`, in the plural, so a bad timeout text is reported
// under `errors.timeout`. kMessageKeys lists each of these texts by its bare key.
struct ErrorTranslations {
  std::string auth_failed;
  std::string error_prefix;
  std::string fingerprint_not_available;
  std::string no_user_logged_in;
  std::string invalid_user_id;
  std::string registration_failed;
  std::string could_not_start_registration;
  std::string timeout;
  std::string unknown_error;

  static constexpr std::string_view record_name = "ErrorTranslations";
  static std::span<const Field<ErrorTranslations>> fields();
};

// Reading these takes no file at run time, since the catalogue documents are compiled into the
// program.
struct NoConfigTranslations {
  std::string config_missing;
  std::string please_create_config;
  std::string generate_config_hint;

  static constexpr std::string_view record_name = "NoConfigTranslations";
  static std::span<const Field<NoConfigTranslations>> fields();
};

struct FingerprintEnrollTranslations {
  std::string register_fingerprint_title;
  // Each numbered prompt is a required key of its own. A document that stops at place_finger_5 is
  // rejected as a whole with "missing field `place_finger_6` for key `fingerprint_enroll`".
  std::string place_finger_1;
  std::string place_finger_2;
  std::string place_finger_3;
  std::string place_finger_4;
  std::string place_finger_5;
  std::string place_finger_6;
  std::string capturing;
  std::string lift_finger;
  std::string saving;
  std::string successfully_registered;

  static constexpr std::string_view record_name = "FingerprintEnrollTranslations";
  static std::span<const Field<FingerprintEnrollTranslations>> fields();
};

struct NfcEnrollTranslations {
  std::string register_nfc_title;
  std::string present_nfc_card;
  std::string reading_card;
  std::string registering_card;
  std::string nfc_registered;
  std::string nfc_not_available;

  static constexpr std::string_view record_name = "NfcEnrollTranslations";
  static std::span<const Field<NfcEnrollTranslations>> fields();
};

// The table is `admin_general` at the root, not a nested one. A header [admin.general] would
// create a table `admin`, which names no section and is skipped, and `admin_general` would then be
// reported missing.
struct AdminGeneralTranslations {
  std::string settings;
  std::string exit;

  static constexpr std::string_view record_name = "AdminGeneralTranslations";
  static std::span<const Field<AdminGeneralTranslations>> fields();
};

struct AdminTabsTranslations {
  std::string tab_system;
  std::string tab_network;
  std::string tab_auth;
  std::string tab_fingerprints;
  std::string tab_maintenance;

  static constexpr std::string_view record_name = "AdminTabsTranslations";
  static std::span<const Field<AdminTabsTranslations>> fields();
};

struct AdminSystemTranslations {
  std::string system_info;
  std::string terminal_id;
  std::string terminal_name;
  std::string company;
  std::string version;
  std::string connection_status;
  std::string last_sync;
  std::string cached_users;
  std::string pending_offline_entries;
  std::string language;
  std::string restart_required_hint;

  static constexpr std::string_view record_name = "AdminSystemTranslations";
  static std::span<const Field<AdminSystemTranslations>> fields();
};

struct AdminNetworkTranslations {
  std::string network_status;
  std::string public_ip;
  std::string lan_ip;
  std::string wifi_ssid;
  std::string configure_wifi;

  static constexpr std::string_view record_name = "AdminNetworkTranslations";
  static std::span<const Field<AdminNetworkTranslations>> fields();
};

struct AdminAuthTranslations {
  std::string auth_methods;
  std::string pin_enabled;
  std::string nfc_enabled;
  std::string fingerprint_enabled;
  std::string admin_pin_setting;
  std::string admin_pin_hint;
  std::string change_admin_pin;
  std::string admin_pin_changed;
  // The one text of this record that translate can look up; for the other eight keys it returns
  // the key itself.
  std::string admin_pin_invalid;

  static constexpr std::string_view record_name = "AdminAuthTranslations";
  static std::span<const Field<AdminAuthTranslations>> fields();
};

struct AdminFingerprintsTranslations {
  std::string fingerprint_management;
  std::string fingerprint_management_desc;
  std::string clear_all_fingerprints;
  std::string confirm_clear_fingerprints;

  static constexpr std::string_view record_name = "AdminFingerprintsTranslations";
  static std::span<const Field<AdminFingerprintsTranslations>> fields();
};

struct AdminMaintenanceTranslations {
  std::string maintenance;
  std::string system_update;
  std::string system_update_desc;
  std::string start_update;
  std::string power;
  std::string power_desc;
  std::string restart;
  std::string shutdown;
  std::string power_off;
  std::string confirm_restart;
  std::string confirm_shutdown;

  static constexpr std::string_view record_name = "AdminMaintenanceTranslations";
  static std::span<const Field<AdminMaintenanceTranslations>> fields();
};

// A misspelt key in the document is not reported as such: it is skipped as unknown, and the error
// then names the correct key as missing.
struct AdminSupportTranslations {
  std::string remote_support;
  std::string support_description;
  std::string start_support;
  std::string stop_support;
  std::string support_connecting;
  std::string support_connected;
  std::string support_disconnected;
  std::string support_error;
  std::string support_not_configured;
  std::string support_port;
  std::string support_vps;
  std::string confirm_start_support;
  std::string confirm_stop_support;
  std::string support_key_registered;
  std::string support_key_not_registered;
  std::string register_key;
  std::string re_register_key;
  std::string confirm_register_key;
  std::string registering_key;
  std::string key_registration_failed;
  std::string key_registered_success;

  static constexpr std::string_view record_name = "AdminSupportTranslations";
  static std::span<const Field<AdminSupportTranslations>> fields();
};

// Of these, update_starting, update_success and reboot_required are message keys; update_running
// and update_complete can only be had from the catalogue.
struct UpdateModalTranslations {
  std::string update_running;
  std::string update_complete;
  std::string update_starting;
  std::string update_success;
  std::string reboot_required;

  static constexpr std::string_view record_name = "UpdateModalTranslations";
  static std::span<const Field<UpdateModalTranslations>> fields();
};

// An empty text counts as present: `rescan = ""` is accepted and leaves rescan empty, because the
// reader tracks which keys it has seen and not what they hold.
struct WifiModalTranslations {
  std::string connect_wifi;
  std::string network_name;
  std::string password;
  std::string connect;
  std::string connecting;
  std::string scanning_networks;
  std::string rescan;
  std::string no_networks_found;
  std::string connection_failed;

  static constexpr std::string_view record_name = "WifiModalTranslations";
  static std::span<const Field<WifiModalTranslations>> fields();
};

// Still a table despite its single text: `keyboard = "x"` fails with "invalid type: string "x",
// expected struct KeyboardTranslations".
struct KeyboardTranslations {
  std::string spacebar;

  static constexpr std::string_view record_name = "KeyboardTranslations";
  static std::span<const Field<KeyboardTranslations>> fields();
};

// A new section needs a member here and a row in kSections with the array size raised to match.
// Without the row, its table is skipped as unknown and the section keeps its empty strings.
struct Translations {
  GeneralTranslations general;
  IdleTranslations idle;
  AuthTranslations auth;
  ActionTranslations action;
  SuccessTranslations success;
  ErrorTranslations errors;
  NoConfigTranslations no_config;
  FingerprintEnrollTranslations fingerprint_enroll;
  NfcEnrollTranslations nfc_enroll;
  AdminGeneralTranslations admin_general;
  AdminTabsTranslations admin_tabs;
  AdminSystemTranslations admin_system;
  AdminNetworkTranslations admin_network;
  AdminAuthTranslations admin_auth;
  AdminFingerprintsTranslations admin_fingerprints;
  AdminMaintenanceTranslations admin_maintenance;
  AdminSupportTranslations admin_support;
  UpdateModalTranslations update_modal;
  WifiModalTranslations wifi_modal;
  KeyboardTranslations keyboard;
};

// Calls `visit(table, key, text)` for each of the 143 texts, tables and keys in document order.
void for_each_text(
    const Translations& catalogue,
    const std::function<void(std::string_view table, std::string_view key, const std::string& text)>& visit);

}  // namespace translations
