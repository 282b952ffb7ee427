#include "ui/translation_global.h"

#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "translations/catalogue.h"
#include "translations/embedded.h"
#include "translations/translations.h"
#include "ui/engine_instance.h"

namespace ui {

namespace {

// Name of the engine's dynamic property through which create() finds the window's instance.
constexpr const char* kEngineProperty = "_terminal_translation_global";

// The built-in texts: the German catalogue, read once from the embedded document, with the two
// texts in which the UI's own wording differs from it.
class BuiltInTexts {
 public:
  BuiltInTexts() {
    auto german = translations::read_document(translations::kGerman, translations::embedded::german_document());
    if (!german.ok()) {
      // Only a broken build can get here: the document is compiled in.
      const std::string report = "Embedded translations should always parse: " + german.error().report() + "\n";
      std::fputs(report.c_str(), stderr);
      std::abort();
    }
    catalogue_ = std::move(german).value();
    catalogue_.admin_support.support_port = "Tunnel Port";
    // Without the catalogue's two trailing line feeds.
    catalogue_.update_modal.update_starting = "System Update wird gestartet...";

    std::size_t count = 0;
    translations::for_each_text(catalogue_, [&](std::string_view, std::string_view key, const std::string& text) {
      entries_.at(count++) = TranslationGlobal::Entry{key, text};
    });
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    // The lookup below needs every key exactly once.
    const auto same_key = [](const auto& a, const auto& b) { return a.key == b.key; };
    if (count != entries_.size() || std::adjacent_find(entries_.begin(), entries_.end(), same_key) != entries_.end()) {
      std::abort();
    }
  }
  BuiltInTexts(const BuiltInTexts&) = delete;
  BuiltInTexts& operator=(const BuiltInTexts&) = delete;

  // Ascending by key; the texts point into catalogue_.
  const std::array<TranslationGlobal::Entry, TranslationGlobal::key_count>& entries() const { return entries_; }

 private:
  translations::Translations catalogue_;
  std::array<TranslationGlobal::Entry, TranslationGlobal::key_count> entries_{};
};

const std::array<TranslationGlobal::Entry, TranslationGlobal::key_count>& built_in() {
  static const BuiltInTexts texts;
  return texts.entries();
}

bool is_known_key(std::string_view key) {
  const auto& entries = built_in();
  return std::binary_search(entries.begin(), entries.end(), TranslationGlobal::Entry{key, {}},
                            [](const auto& a, const auto& b) { return a.key < b.key; });
}

QString to_qstring(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

const std::array<TranslationGlobal::Entry, TranslationGlobal::key_count>& TranslationGlobal::defaults() {
  return built_in();
}

TranslationGlobal::TranslationGlobal(QObject* parent) : QQmlPropertyMap(this, parent) {
  for (const auto& entry : built_in()) {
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
