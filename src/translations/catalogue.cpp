/*
 * Ties the texts of the translation catalogue to their keys and walks over them. Each section
 * record has a constexpr table that pairs a key with a pointer to the std::string member holding
 * the text, and the record's fields() hands that table out as a span. for_each_text goes through
 * the sections, and visit_section follows the member pointers and passes section name, key and
 * text to the visitor. A new text needs a member, a table entry and a larger array length; a new
 * section also needs an assertion, a fields() definition and a call in for_each_text.
 */
#include "translations/catalogue.h"

#include <array>

namespace translations {

namespace {

// The key is spelled once: the stringified member name, so key and field cannot drift apart.
#define TEXT_FIELD(Record, name) \
  Field<Record> {                \
#name, &Record::name         \
  }

// Two entries bypass the macro: `or` and `delete` are reserved in C++, so the members carry a
// trailing underscore, and stringifying them would give the keys "or_" and "delete_". Entry order
// is the order in which the texts are visited. The array length is part of the type and is what
// the assertion below tests, so it has to be changed together with the list.
constexpr std::array<Field<GeneralTranslations>, 14> kGeneralTranslationsFields{{
    TEXT_FIELD(GeneralTranslations, app_title),
    TEXT_FIELD(GeneralTranslations, online),
    TEXT_FIELD(GeneralTranslations, offline),
    Field<GeneralTranslations>{"or", &GeneralTranslations::or_},
    TEXT_FIELD(GeneralTranslations, cancel),
    TEXT_FIELD(GeneralTranslations, back),
    TEXT_FIELD(GeneralTranslations, save),
    TEXT_FIELD(GeneralTranslations, close),
    Field<GeneralTranslations>{"delete", &GeneralTranslations::delete_},
    TEXT_FIELD(GeneralTranslations, error),
    TEXT_FIELD(GeneralTranslations, confirmation),
    TEXT_FIELD(GeneralTranslations, please_wait),
    TEXT_FIELD(GeneralTranslations, not_connected),
    TEXT_FIELD(GeneralTranslations, never),
}};

// The outer braces initialise the std::array, the inner ones the plain array inside it.
constexpr std::array<Field<IdleTranslations>, 3> kIdleTranslationsFields{{
    TEXT_FIELD(IdleTranslations, nfc_card),
    TEXT_FIELD(IdleTranslations, fingerprint),
    TEXT_FIELD(IdleTranslations, enter_pin),
}};

constexpr std::array<Field<AuthTranslations>, 3> kAuthTranslationsFields{{
    TEXT_FIELD(AuthTranslations, detecting_fingerprint),
    TEXT_FIELD(AuthTranslations, reading_nfc),
    TEXT_FIELD(AuthTranslations, authenticating),
}};

// Seven entries for seven std::string members; an eighth member without an entry here fails the
// assertion for this table.
constexpr std::array<Field<ActionTranslations>, 7> kActionTranslationsFields{{
    TEXT_FIELD(ActionTranslations, select_action),
    TEXT_FIELD(ActionTranslations, clock_in),
    TEXT_FIELD(ActionTranslations, clock_out),
    TEXT_FIELD(ActionTranslations, break_start),
    TEXT_FIELD(ActionTranslations, break_end),
    TEXT_FIELD(ActionTranslations, register_fingerprint),
    TEXT_FIELD(ActionTranslations, register_nfc),
}};

constexpr std::array<Field<SuccessTranslations>, 4> kSuccessTranslationsFields{{
    TEXT_FIELD(SuccessTranslations, clocked_in),
    TEXT_FIELD(SuccessTranslations, clocked_out),
    TEXT_FIELD(SuccessTranslations, break_started),
    TEXT_FIELD(SuccessTranslations, break_ended),
}};

// Visited under the section name "errors", in the plural, unlike the record's own name.
constexpr std::array<Field<ErrorTranslations>, 9> kErrorTranslationsFields{{
    TEXT_FIELD(ErrorTranslations, auth_failed),
    TEXT_FIELD(ErrorTranslations, error_prefix),
    TEXT_FIELD(ErrorTranslations, fingerprint_not_available),
    TEXT_FIELD(ErrorTranslations, no_user_logged_in),
    TEXT_FIELD(ErrorTranslations, invalid_user_id),
    TEXT_FIELD(ErrorTranslations, registration_failed),
    TEXT_FIELD(ErrorTranslations, could_not_start_registration),
    TEXT_FIELD(ErrorTranslations, timeout),
    TEXT_FIELD(ErrorTranslations, unknown_error),
}};

constexpr std::array<Field<NoConfigTranslations>, 3> kNoConfigTranslationsFields{{
    TEXT_FIELD(NoConfigTranslations, config_missing),
    TEXT_FIELD(NoConfigTranslations, please_create_config),
    TEXT_FIELD(NoConfigTranslations, generate_config_hint),
}};

// The six place_finger texts are separate members with separate keys, not an indexed list. A
// seventh prompt would need its own member and entry, and the length would go from 11 to 12.
constexpr std::array<Field<FingerprintEnrollTranslations>, 11> kFingerprintEnrollTranslationsFields{{
    TEXT_FIELD(FingerprintEnrollTranslations, register_fingerprint_title),
    TEXT_FIELD(FingerprintEnrollTranslations, place_finger_1),
    TEXT_FIELD(FingerprintEnrollTranslations, place_finger_2),
    TEXT_FIELD(FingerprintEnrollTranslations, place_finger_3),
    TEXT_FIELD(FingerprintEnrollTranslations, place_finger_4),
    TEXT_FIELD(FingerprintEnrollTranslations, place_finger_5),
    TEXT_FIELD(FingerprintEnrollTranslations, place_finger_6),
    TEXT_FIELD(FingerprintEnrollTranslations, capturing),
    TEXT_FIELD(FingerprintEnrollTranslations, lift_finger),
    TEXT_FIELD(FingerprintEnrollTranslations, saving),
    TEXT_FIELD(FingerprintEnrollTranslations, successfully_registered),
}};

// Renaming a member also renames its key, since the macro derives one from the other; whatever
// looks texts up by key has to follow.
constexpr std::array<Field<NfcEnrollTranslations>, 6> kNfcEnrollTranslationsFields{{
    TEXT_FIELD(NfcEnrollTranslations, register_nfc_title),
    TEXT_FIELD(NfcEnrollTranslations, present_nfc_card),
    TEXT_FIELD(NfcEnrollTranslations, reading_card),
    TEXT_FIELD(NfcEnrollTranslations, registering_card),
    TEXT_FIELD(NfcEnrollTranslations, nfc_registered),
    TEXT_FIELD(NfcEnrollTranslations, nfc_not_available),
}};

// `exit` is also a C library function, but that does not clash with a member name, so the macro
// handles it without a hand-written key.
constexpr std::array<Field<AdminGeneralTranslations>, 2> kAdminGeneralTranslationsFields{{
    TEXT_FIELD(AdminGeneralTranslations, settings),
    TEXT_FIELD(AdminGeneralTranslations, exit),
}};

constexpr std::array<Field<AdminTabsTranslations>, 5> kAdminTabsTranslationsFields{{
    TEXT_FIELD(AdminTabsTranslations, tab_system),
    TEXT_FIELD(AdminTabsTranslations, tab_network),
    TEXT_FIELD(AdminTabsTranslations, tab_auth),
    TEXT_FIELD(AdminTabsTranslations, tab_fingerprints),
    TEXT_FIELD(AdminTabsTranslations, tab_maintenance),
}};

constexpr std::array<Field<AdminSystemTranslations>, 11> kAdminSystemTranslationsFields{{
    TEXT_FIELD(AdminSystemTranslations, system_info),
    TEXT_FIELD(AdminSystemTranslations, terminal_id),
    TEXT_FIELD(AdminSystemTranslations, terminal_name),
    TEXT_FIELD(AdminSystemTranslations, company),
    TEXT_FIELD(AdminSystemTranslations, version),
    TEXT_FIELD(AdminSystemTranslations, connection_status),
    TEXT_FIELD(AdminSystemTranslations, last_sync),
    TEXT_FIELD(AdminSystemTranslations, cached_users),
    TEXT_FIELD(AdminSystemTranslations, pending_offline_entries),
    TEXT_FIELD(AdminSystemTranslations, language),
    TEXT_FIELD(AdminSystemTranslations, restart_required_hint),
}};

constexpr std::array<Field<AdminNetworkTranslations>, 5> kAdminNetworkTranslationsFields{{
    TEXT_FIELD(AdminNetworkTranslations, network_status),
    TEXT_FIELD(AdminNetworkTranslations, public_ip),
    TEXT_FIELD(AdminNetworkTranslations, lan_ip),
    TEXT_FIELD(AdminNetworkTranslations, wifi_ssid),
    TEXT_FIELD(AdminNetworkTranslations, configure_wifi),
}};

constexpr std::array<Field<AdminAuthTranslations>, 9> kAdminAuthTranslationsFields{{
    TEXT_FIELD(AdminAuthTranslations, auth_methods),
    TEXT_FIELD(AdminAuthTranslations, pin_enabled),
    TEXT_FIELD(AdminAuthTranslations, nfc_enabled),
    TEXT_FIELD(AdminAuthTranslations, fingerprint_enabled),
    TEXT_FIELD(AdminAuthTranslations, admin_pin_setting),
    TEXT_FIELD(AdminAuthTranslations, admin_pin_hint),
    TEXT_FIELD(AdminAuthTranslations, change_admin_pin),
    TEXT_FIELD(AdminAuthTranslations, admin_pin_changed),
    TEXT_FIELD(AdminAuthTranslations, admin_pin_invalid),
}};

constexpr std::array<Field<AdminFingerprintsTranslations>, 4> kAdminFingerprintsTranslationsFields{{
    TEXT_FIELD(AdminFingerprintsTranslations, fingerprint_management),
    TEXT_FIELD(AdminFingerprintsTranslations, fingerprint_management_desc),
    TEXT_FIELD(AdminFingerprintsTranslations, clear_all_fingerprints),
    TEXT_FIELD(AdminFingerprintsTranslations, confirm_clear_fingerprints),
}};

constexpr std::array<Field<AdminMaintenanceTranslations>, 11> kAdminMaintenanceTranslationsFields{{
    TEXT_FIELD(AdminMaintenanceTranslations, maintenance),
    TEXT_FIELD(AdminMaintenanceTranslations, system_update),
    TEXT_FIELD(AdminMaintenanceTranslations, system_update_desc),
    TEXT_FIELD(AdminMaintenanceTranslations, start_update),
    TEXT_FIELD(AdminMaintenanceTranslations, power),
    TEXT_FIELD(AdminMaintenanceTranslations, power_desc),
    TEXT_FIELD(AdminMaintenanceTranslations, restart),
    TEXT_FIELD(AdminMaintenanceTranslations, shutdown),
    TEXT_FIELD(AdminMaintenanceTranslations, power_off),
    TEXT_FIELD(AdminMaintenanceTranslations, confirm_restart),
    TEXT_FIELD(AdminMaintenanceTranslations, confirm_shutdown),
}};

// The longest table, with 21 entries. It stands next to the other admin tables here, but
// for_each_text visits its section last, after the keyboard.
constexpr std::array<Field<AdminSupportTranslations>, 21> kAdminSupportTranslationsFields{{
    TEXT_FIELD(AdminSupportTranslations, remote_support),
    TEXT_FIELD(AdminSupportTranslations, support_description),
    TEXT_FIELD(AdminSupportTranslations, start_support),
    TEXT_FIELD(AdminSupportTranslations, stop_support),
    TEXT_FIELD(AdminSupportTranslations, support_connecting),
    TEXT_FIELD(AdminSupportTranslations, support_connected),
    TEXT_FIELD(AdminSupportTranslations, support_disconnected),
    TEXT_FIELD(AdminSupportTranslations, support_error),
    TEXT_FIELD(AdminSupportTranslations, support_not_configured),
    TEXT_FIELD(AdminSupportTranslations, support_port),
    TEXT_FIELD(AdminSupportTranslations, support_vps),
    TEXT_FIELD(AdminSupportTranslations, confirm_start_support),
    TEXT_FIELD(AdminSupportTranslations, confirm_stop_support),
    TEXT_FIELD(AdminSupportTranslations, support_key_registered),
    TEXT_FIELD(AdminSupportTranslations, support_key_not_registered),
    TEXT_FIELD(AdminSupportTranslations, register_key),
    TEXT_FIELD(AdminSupportTranslations, re_register_key),
    TEXT_FIELD(AdminSupportTranslations, confirm_register_key),
    TEXT_FIELD(AdminSupportTranslations, registering_key),
    TEXT_FIELD(AdminSupportTranslations, key_registration_failed),
    TEXT_FIELD(AdminSupportTranslations, key_registered_success),
}};

constexpr std::array<Field<UpdateModalTranslations>, 5> kUpdateModalTranslationsFields{{
    TEXT_FIELD(UpdateModalTranslations, update_running),
    TEXT_FIELD(UpdateModalTranslations, update_complete),
    TEXT_FIELD(UpdateModalTranslations, update_starting),
    TEXT_FIELD(UpdateModalTranslations, update_success),
    TEXT_FIELD(UpdateModalTranslations, reboot_required),
}};

constexpr std::array<Field<WifiModalTranslations>, 9> kWifiModalTranslationsFields{{
    TEXT_FIELD(WifiModalTranslations, connect_wifi),
    TEXT_FIELD(WifiModalTranslations, network_name),
    TEXT_FIELD(WifiModalTranslations, password),
    TEXT_FIELD(WifiModalTranslations, connect),
    TEXT_FIELD(WifiModalTranslations, connecting),
    TEXT_FIELD(WifiModalTranslations, scanning_networks),
    TEXT_FIELD(WifiModalTranslations, rescan),
    TEXT_FIELD(WifiModalTranslations, no_networks_found),
    TEXT_FIELD(WifiModalTranslations, connection_failed),
}};

// A single text still gets a table, so that this record offers the same fields() as the rest and
// visit_section needs no special case.
constexpr std::array<Field<KeyboardTranslations>, 1> kKeyboardTranslationsFields{{
    TEXT_FIELD(KeyboardTranslations, spacebar),
}};

#undef TEXT_FIELD

// A table that lists every member of its record: the record holds nothing but its texts.
template <typename Record, std::size_t N>
constexpr bool complete(const std::array<Field<Record>, N>& /*fields*/) {
  // Works on sizes alone: Record must take exactly the space of N strings. Where std::string has
  // 32 bytes, as in 64-bit libstdc++, the 14 general texts need 448; a fifteenth member makes the
  // record 480 bytes while the table still stands for 448, and the assertion fails. A member of
  // another type or a virtual function would upset the sum too, so the records must keep to
  // std::string members.
  return sizeof(Record) == N * sizeof(std::string);
}

// One assertion for each table, written out by hand, so that the compiler points at the table that
// is out of step. A new table is checked only once it has its own line here.
static_assert(complete(kGeneralTranslationsFields));
static_assert(complete(kIdleTranslationsFields));
static_assert(complete(kAuthTranslationsFields));
static_assert(complete(kActionTranslationsFields));
static_assert(complete(kSuccessTranslationsFields));
static_assert(complete(kErrorTranslationsFields));
static_assert(complete(kNoConfigTranslationsFields));
static_assert(complete(kFingerprintEnrollTranslationsFields));
static_assert(complete(kNfcEnrollTranslationsFields));
static_assert(complete(kAdminGeneralTranslationsFields));
static_assert(complete(kAdminTabsTranslationsFields));
static_assert(complete(kAdminSystemTranslationsFields));
static_assert(complete(kAdminNetworkTranslationsFields));
static_assert(complete(kAdminAuthTranslationsFields));
static_assert(complete(kAdminFingerprintsTranslationsFields));
static_assert(complete(kAdminMaintenanceTranslationsFields));
static_assert(complete(kAdminSupportTranslationsFields));
static_assert(complete(kUpdateModalTranslationsFields));
static_assert(complete(kWifiModalTranslationsFields));
static_assert(complete(kKeyboardTranslationsFields));

// Record is deduced from the argument, so one body serves each section type; all it asks of a
// record is a static fields() whose entries have a key and a member pointer.
template <typename Record>
void visit_section(std::string_view table, const Record& record,
                   const std::function<void(std::string_view, std::string_view, const std::string&)>& visit) {
  for (const auto& field : Record::fields()) {
    // The member pointer picks this entry's std::string out of the given record: the text in
    // general.or_ arrives as ("general", "or", text). The visitor gets a reference into the
    // catalogue, so it has to copy a text that should outlive it. Empty texts are passed on like
    // the others.
    visit(table, field.key, record.*(field.member));
  }
}

}  // namespace

// The std::array converts to a span without copying its entries. The table has static storage, so
// the span stays valid for the whole run, and the length moves from the type into the span:
// callers see 14 as size(), not as a template argument.
std::span<const Field<GeneralTranslations>> GeneralTranslations::fields() {
  return kGeneralTranslationsFields;
}
// The tables are local to this source file, so the fields() functions are the way to reach them
// from outside.
std::span<const Field<IdleTranslations>> IdleTranslations::fields() {
  return kIdleTranslationsFields;
}
std::span<const Field<AuthTranslations>> AuthTranslations::fields() {
  return kAuthTranslationsFields;
}
std::span<const Field<ActionTranslations>> ActionTranslations::fields() {
  return kActionTranslationsFields;
}
std::span<const Field<SuccessTranslations>> SuccessTranslations::fields() {
  return kSuccessTranslationsFields;
}
std::span<const Field<ErrorTranslations>> ErrorTranslations::fields() {
  return kErrorTranslationsFields;
}
std::span<const Field<NoConfigTranslations>> NoConfigTranslations::fields() {
  return kNoConfigTranslationsFields;
}
std::span<const Field<FingerprintEnrollTranslations>> FingerprintEnrollTranslations::fields() {
  return kFingerprintEnrollTranslationsFields;
}
std::span<const Field<NfcEnrollTranslations>> NfcEnrollTranslations::fields() {
  return kNfcEnrollTranslationsFields;
}
// Needs no catalogue object: the keys of a section can be listed from the record type alone.
std::span<const Field<AdminGeneralTranslations>> AdminGeneralTranslations::fields() {
  return kAdminGeneralTranslationsFields;
}
std::span<const Field<AdminTabsTranslations>> AdminTabsTranslations::fields() {
  return kAdminTabsTranslationsFields;
}
std::span<const Field<AdminSystemTranslations>> AdminSystemTranslations::fields() {
  return kAdminSystemTranslationsFields;
}
std::span<const Field<AdminNetworkTranslations>> AdminNetworkTranslations::fields() {
  return kAdminNetworkTranslationsFields;
}
std::span<const Field<AdminAuthTranslations>> AdminAuthTranslations::fields() {
  return kAdminAuthTranslationsFields;
}
std::span<const Field<AdminFingerprintsTranslations>> AdminFingerprintsTranslations::fields() {
  return kAdminFingerprintsTranslationsFields;
}
std::span<const Field<AdminMaintenanceTranslations>> AdminMaintenanceTranslations::fields() {
  return kAdminMaintenanceTranslationsFields;
}
std::span<const Field<AdminSupportTranslations>> AdminSupportTranslations::fields() {
  return kAdminSupportTranslationsFields;
}
std::span<const Field<UpdateModalTranslations>> UpdateModalTranslations::fields() {
  return kUpdateModalTranslationsFields;
}
std::span<const Field<WifiModalTranslations>> WifiModalTranslations::fields() {
  return kWifiModalTranslationsFields;
}
std::span<const Field<KeyboardTranslations>> KeyboardTranslations::fields() {
  return kKeyboardTranslationsFields;
}

// Calls the visitor synchronously, section by section: 143 calls over 20 sections for a complete
// walk. The visitor returns nothing, so it cannot end the walk early except by throwing. An empty
// std::function throws std::bad_function_call at the first text.
void for_each_text(const Translations& catalogue,
                   const std::function<void(std::string_view, std::string_view, const std::string&)>& visit) {
  // The section name is typed by hand and no assertion compares it with the member beside it, so
  // renaming a section means changing both arguments. A section without a call here still
  // compiles, but its texts are not visited.
  visit_section("general", catalogue.general, visit);
  visit_section("idle", catalogue.idle, visit);
  visit_section("auth", catalogue.auth, visit);
  visit_section("action", catalogue.action, visit);
  visit_section("success", catalogue.success, visit);
  visit_section("errors", catalogue.errors, visit);
  visit_section("no_config", catalogue.no_config, visit);
  visit_section("fingerprint_enroll", catalogue.fingerprint_enroll, visit);
  visit_section("nfc_enroll", catalogue.nfc_enroll, visit);
  visit_section("admin_general", catalogue.admin_general, visit);
  visit_section("admin_tabs", catalogue.admin_tabs, visit);
  visit_section("admin_system", catalogue.admin_system, visit);
  visit_section("admin_network", catalogue.admin_network, visit);
  visit_section("admin_auth", catalogue.admin_auth, visit);
  visit_section("admin_fingerprints", catalogue.admin_fingerprints, visit);
  visit_section("admin_maintenance", catalogue.admin_maintenance, visit);
  // From here the order departs from that of the tables above: update_modal, wifi_modal and
  // keyboard come before admin_support. A visitor that writes its output as it goes will reproduce
  // this order.
  visit_section("update_modal", catalogue.update_modal, visit);
  visit_section("wifi_modal", catalogue.wifi_modal, visit);
  visit_section("keyboard", catalogue.keyboard, visit);
  // Last in the walk, so its 21 texts are calls 123 to 143.
  visit_section("admin_support", catalogue.admin_support, visit);
}

}  // namespace translations
