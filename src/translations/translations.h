#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "translations/catalogue.h"

namespace translations {

// Language codes the catalogue knows; any other code falls back to German.
inline constexpr std::string_view kGerman = "de";
inline constexpr std::string_view kEnglish = "en";

// Reads the embedded catalogue of `language` ("de" or "en", compared byte for byte). An unknown code
// is logged as a warning and gets the German catalogue. Nothing is cached: every call parses anew.
core::Result<Translations> parse_translations(std::string_view language);

// Reads `document` as a catalogue; `language` only names it in the error "Failed to parse embedded
// {} translations", whose cause says where in the document reading stopped. Writes no log line.
core::Result<Translations> read_document(std::string_view language, std::string_view document);

// The text of one of the run-time message keys (never, not_connected, the four success keys, the
// nine error keys, admin_pin_invalid, update_starting, update_success, reboot_required) in
// `language`; any other key comes back unchanged. Stops the program if the embedded catalogue
// cannot be read, which only a broken build can cause.
std::string translate(std::string_view language, std::string_view key);

}  // namespace translations
