/*
 * Picks the embedded document for a language, parses it, reads it into a Translations and offers
 * single messages by bare key. translate calls parse_translations, which calls read_document;
 * failures travel up as results until translate, which ends the program on one. No catalogue is
 * kept between calls, so each translate parses the whole document again.
 */
#include "translations/translations.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "core/logging.h"
#include "translations/embedded.h"
#include "translations/reader.h"

namespace translations {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  return core::log::module("translations");
}

// The keys that the program's own messages look up, each with the text it stands for.
struct MessageKey {
  std::string_view key;
  // Returns a mutable reference so that translate can move the text out. The lambdas in the table
  // capture nothing, which is what lets them convert to this pointer type.
  std::string& (*text)(Translations&);
};

// Keys stand here without their table, so they must be unique within this list; the search in
// translate stops at the first match.
constexpr std::array<MessageKey, 19> kMessageKeys{{
    {"not_connected", [](Translations& t) -> std::string& { return t.general.not_connected; }},
    {"never", [](Translations& t) -> std::string& { return t.general.never; }},
    {"clocked_in", [](Translations& t) -> std::string& { return t.success.clocked_in; }},
    {"clocked_out", [](Translations& t) -> std::string& { return t.success.clocked_out; }},
    {"break_started", [](Translations& t) -> std::string& { return t.success.break_started; }},
    {"break_ended", [](Translations& t) -> std::string& { return t.success.break_ended; }},
    {"auth_failed", [](Translations& t) -> std::string& { return t.errors.auth_failed; }},
    {"error_prefix", [](Translations& t) -> std::string& { return t.errors.error_prefix; }},
    {"fingerprint_not_available", [](Translations& t) -> std::string& { return t.errors.fingerprint_not_available; }},
    {"no_user_logged_in", [](Translations& t) -> std::string& { return t.errors.no_user_logged_in; }},
    {"invalid_user_id", [](Translations& t) -> std::string& { return t.errors.invalid_user_id; }},
    {"registration_failed", [](Translations& t) -> std::string& { return t.errors.registration_failed; }},
    {"could_not_start_registration",
     [](Translations& t) -> std::string& { return t.errors.could_not_start_registration; }},
    {"timeout", [](Translations& t) -> std::string& { return t.errors.timeout; }},
    {"unknown_error", [](Translations& t) -> std::string& { return t.errors.unknown_error; }},
    {"admin_pin_invalid", [](Translations& t) -> std::string& { return t.admin_auth.admin_pin_invalid; }},
    {"update_starting", [](Translations& t) -> std::string& { return t.update_modal.update_starting; }},
    {"update_success", [](Translations& t) -> std::string& { return t.update_modal.update_success; }},
    {"reboot_required", [](Translations& t) -> std::string& { return t.update_modal.reboot_required; }},
}};

std::string describe(const toml::parse_error& error) {
  const toml::source_position begin = error.source().begin;
  if (!begin) {
    return std::string(error.description());
  }
  return fmt::format("{} at line {} column {}", error.description(), begin.line, begin.column);
}

}  // namespace

// `language` only labels the error message; the content comes from `document` alone. Syntax errors
// and catalogue errors both leave as a wrapped AppError with the cause as text.
core::Result<Translations> read_document(std::string_view language, std::string_view document) {
  const auto failure = [&](std::string cause) {
    return core::AppError::wrap(fmt::format("Failed to parse embedded {} translations", language), std::move(cause));
  };
  toml::table root;
  try {
    // toml++ signals a syntax error by throwing, which is turned into a result here so that
    // callers need only check ok().
    root = toml::parse(document);
  } catch (const toml::parse_error& error) {
    return failure(describe(error));
  }
  auto catalogue = read_catalogue(root);
  if (!catalogue.ok()) {
    return failure(catalogue.error().to_string());
  }
  return std::move(catalogue).value();
}

core::Result<Translations> parse_translations(std::string_view language) {
  std::string_view document;
  if (language == kGerman) {
    document = embedded::german_document();
  } else if (language == kEnglish) {
    document = embedded::english_document();
  } else {
    logger()->warn("Unknown language '{}', falling back to German", language);
    // `language` itself is not changed, so a later parse error or the debug line still names the
    // language that was asked for.
    document = embedded::german_document();
  }
  auto catalogue = read_document(language, document);
  if (catalogue.ok()) {
    logger()->debug("Loaded embedded '{}' translations", language);
  }
  return catalogue;
}

std::string translate(std::string_view language, std::string_view key) {
  auto catalogue = parse_translations(language);
  if (!catalogue.ok()) {
    const std::string report = "Embedded translations should always parse: " + catalogue.error().report() + "\n";
    // Written before the abort, which ends the process without running destructors or exit
    // handlers.
    std::fputs(report.c_str(), stderr);
    std::abort();
  }
  for (const auto& entry : kMessageKeys) {
    if (entry.key == key) {
      // Moving out is fine because the catalogue belongs to this call and is dropped on return.
      return std::move(entry.text(catalogue.value()));
    }
  }
  // An unlisted key comes back unchanged, even if the catalogue has a text of that name, so a
  // caller cannot tell a missing entry from a text equal to its key.
  return std::string(key);
}

}  // namespace translations
