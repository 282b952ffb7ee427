#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtQml/QQmlPropertyMap>

#include <QString>

#include <array>
#include <cstddef>
#include <string_view>

class QJSEngine;
class QQmlEngine;

namespace ui {

// Every text of the user interface that follows the language, one string property per catalogue key
// (143, named after the bare key). QML reads them as `TranslationGlobal.back`,
// `TranslationGlobal["delete"]` (or `.delete`); bindings update when a text is set from C++.
//
// A property map rather than declared properties: `delete` is a C++ keyword and cannot be declared
// with Q_PROPERTY. The key set is fixed at construction (the map is frozen) and QML cannot write it;
// only C++ changes texts, through set_text().
//
// One instance per main window. The window creates it (it is not default-constructible, so QML can
// never make a second one) and calls expose_to(engine) before loading any QML; the QML singleton
// factory create() then hands that instance to the engine with C++ ownership.
class TranslationGlobal : public QQmlPropertyMap {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  struct Entry {
    std::string_view key;
    std::string_view text;  // UTF-8
  };

  static constexpr std::size_t key_count = 143;

  // Built-in German texts, in ascending order of the key; every instance starts with them. They are
  // the embedded German catalogue's apart from "support_port" and "update_starting".
  static const std::array<Entry, key_count>& defaults();

  explicit TranslationGlobal(QObject* parent);
  ~TranslationGlobal() override;

  TranslationGlobal(const TranslationGlobal&) = delete;
  TranslationGlobal& operator=(const TranslationGlobal&) = delete;

  // Makes this instance the one that create() returns for `engine`.
  void expose_to(QQmlEngine& engine);

  // QML singleton factory: the instance exposed to that engine, owned by C++. Without one the
  // window was wired wrongly, which is a programming error.
  static TranslationGlobal* create(QQmlEngine* qml_engine, QJSEngine* js_engine);

  // Sets the text of `key` (UTF-8); every binding that reads it updates when the text differs.
  // Returns false, and changes nothing, for a key that is not one of the 143.
  bool set_text(std::string_view key, std::string_view text);

  // The current text of `key`; an empty string for an unknown key.
  [[nodiscard]] QString text(std::string_view key) const;

 protected:
  // QML may read but not write the texts: a write from QML keeps the current value.
  QVariant updateValue(const QString& key, const QVariant& input) override;
};

}  // namespace ui
