#pragma once

#include <string_view>

#include "core/result.h"
#include "translations/catalogue.h"

namespace ui {

class MainWindow;
class TranslationGlobal;

// The window's text global in the language of the configuration: start-up calls this once after the
// window is made (with `ui`.`language`), and the admin area's language buttons call it again.
core::Status apply_translations(MainWindow& window, std::string_view language);
void push_translations_to_ui(MainWindow& window, const translations::Translations& catalogue);

// Switches the UI texts to `language`. "de" keeps whatever the texts hold (at start-up the built-in
// German ones) and reads nothing; any other code reads that language's embedded catalogue (German
// for an unknown code, with a warning) and writes all 143 texts. A catalogue that cannot be read is
// returned as the error and leaves every text as it was. UI thread only.
core::Status apply_translations(TranslationGlobal& texts, std::string_view language);

// Writes every text of `catalogue` into the property of the same key. UI thread only.
void push_translations_to_ui(TranslationGlobal& texts, const translations::Translations& catalogue);

}  // namespace ui
