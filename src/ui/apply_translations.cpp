#include "ui/apply_translations.h"

#include <QtGlobal>

#include "core/logging.h"
#include "translations/translations.h"
#include "ui/main_window.h"
#include "ui/translation_global.h"

namespace ui {

namespace {

// Every window makes its text global together with itself; one without it is a programming error.
TranslationGlobal& texts_of(MainWindow& window) {
  TranslationGlobal* texts = window.translation_global();
  if (texts == nullptr) {
    qFatal("The main window has no TranslationGlobal");
  }
  return *texts;
}

}  // namespace

core::Status apply_translations(MainWindow& window, std::string_view language) {
  return apply_translations(texts_of(window), language);
}

void push_translations_to_ui(MainWindow& window, const translations::Translations& catalogue) {
  push_translations_to_ui(texts_of(window), catalogue);
}

core::Status apply_translations(TranslationGlobal& texts, std::string_view language) {
  if (language == translations::kGerman) {
    core::log::module("translations")->debug("Using the built-in German texts of the UI");
    return {};
  }
  auto catalogue = translations::parse_translations(language);
  if (!catalogue.ok()) {
    return std::move(catalogue).error();
  }
  push_translations_to_ui(texts, catalogue.value());
  return {};
}

void push_translations_to_ui(TranslationGlobal& texts, const translations::Translations& catalogue) {
  translations::for_each_text(catalogue,
                              [&](std::string_view /*table*/, std::string_view key, const std::string& text) {
                                // Every catalogue key has its property; a miss means the two key lists drifted apart.
                                const bool known = texts.set_text(key, text);
                                Q_ASSERT_X(known, "push_translations_to_ui", "catalogue key without a UI text");
                                Q_UNUSED(known);
                              });
}

}  // namespace ui
