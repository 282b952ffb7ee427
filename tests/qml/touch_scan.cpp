#include "touch_scan.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace ui::testing {
namespace {

// The QML of a file with its comments blanked out, and the insides of its strings too unless
// `keep_strings` (line breaks and offsets kept), so that names and braces there count for nothing.
QString code_of(const QString& source, bool keep_strings) {
  QString code = source;
  for (qsizetype i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    if (c == u'/' && i + 1 < code.size() && (code[i + 1] == u'/' || code[i + 1] == u'*')) {
      const bool line = code[i + 1] == u'/';
      qsizetype end = line ? code.indexOf(u'\n', i) : code.indexOf(QStringLiteral("*/"), i + 2);
      end = end < 0 ? code.size() : (line ? end : end + 2);
      for (qsizetype j = i; j < end; ++j) {
        if (code[j] != u'\n') code[j] = u' ';
      }
      i = end - 1;
    } else if (c == u'"' || c == u'\'' || c == u'`') {
      qsizetype j = i + 1;
      for (; j < code.size() && code[j] != c; ++j) {
        if (code[j] == u'\\') ++j;
      }
      for (qsizetype k = i + 1; !keep_strings && k < j && k < code.size(); ++k) {
        if (code[k] != u'\n') code[k] = u' ';
      }
      i = j;
    }
  }
  return code;
}

// The devices a pointer handler may be given: none of them is a touch screen.
bool only_pointers_that_hover(QString devices) {
  devices.remove(QRegularExpression(QStringLiteral("[\\s()]")));
  static const QStringList allowed = {QStringLiteral("PointerDevice.Mouse"), QStringLiteral("PointerDevice.TouchPad"),
                                      QStringLiteral("PointerDevice.Stylus"), QStringLiteral("PointerDevice.Airbrush"),
                                      QStringLiteral("PointerDevice.Puck")};
  const QStringList parts = devices.split(u'|');
  return std::all_of(parts.begin(), parts.end(), [](const QString& part) { return allowed.contains(part); });
}

// The types that take pointers: Qt Quick's own (whose defaults apply where nothing is given) and the
// sources' types built on them.
enum class Kind { handler, mouse_area };
struct PointerType {
  Kind kind;
  bool qt_own;
};

// The block of the object whose `{` is at `open`, with the blocks of objects nested in it blanked out.
QString own_block(const QString& code, qsizetype open) {
  QString own;
  int depth = 0;
  for (qsizetype i = open; i < code.size(); ++i) {
    if (code[i] == u'{') ++depth;
    if (code[i] == u'}') --depth;
    if (depth == 0) break;
    own += (depth == 1 || code[i] == u'\n') ? code[i] : u' ';
  }
  return own;
}

// The value given to `property` in an object's own block, if it is given there: it runs to a
// semicolon or to the end of a line that does not go on with `|`.
std::optional<QString> value_in(const QString& own, const QString& property) {
  const QRegularExpression line(QStringLiteral("(?:^|[\\s;{])%1\\s*:").arg(property));
  const auto found = line.match(own);
  if (!found.hasMatch()) return std::nullopt;
  QString expression;
  for (qsizetype i = found.capturedEnd(); i < own.size() && own[i] != u';' && own[i] != u'}'; ++i) {
    if (own[i] == u'\n' && !expression.trimmed().endsWith(u'|') && !own.mid(i + 1).trimmed().startsWith(u'|')) {
      break;
    }
    expression += own[i];
  }
  return expression;
}

// The type of the object whose block opens at `open`, or nothing where that brace opens a script.
std::optional<QString> declared_type(const QString& code, qsizetype open) {
  static const QRegularExpression type_before(QStringLiteral("(?:^|[^\\w.])(?:\\w+\\.)?([A-Z]\\w*)\\s*$"));
  const auto found = type_before.match(code.left(open));
  if (!found.hasMatch()) return std::nullopt;
  return found.captured(1);
}

// The brace that opens the innermost block around `at`, and the type of the innermost object around it.
std::pair<qsizetype, QString> enclosing(const QString& code, qsizetype at) {
  qsizetype innermost = -1;
  int depth = 0;
  for (qsizetype i = at - 1; i >= 0; --i) {
    if (code[i] == u'}') ++depth;
    if (code[i] != u'{') continue;
    if (depth > 0) {
      --depth;
      continue;
    }
    if (innermost < 0) innermost = i;
    if (const auto type = declared_type(code, i)) return {innermost, *type};
  }
  return {innermost, QStringLiteral("(file)")};
}

std::string where(const QmlSource& source, const QString& code, qsizetype at) {
  return source.name.toStdString() + ":" + std::to_string(code.left(at).count(u'\n') + 1);
}

}  // namespace

TouchScan scan_for_touch_takers(const std::vector<QmlSource>& sources) {
  std::map<QString, PointerType> types;
  for (const char* name :
       {"TapHandler", "HoverHandler", "DragHandler", "PointHandler", "PinchHandler", "WheelHandler"}) {
    types[QString::fromLatin1(name)] = {Kind::handler, true};
  }
  types[QStringLiteral("MouseArea")] = {Kind::mouse_area, true};
  std::vector<std::pair<QString, QString>> codes;  // blanked strings, kept strings
  for (const QmlSource& source : sources) codes.emplace_back(code_of(source.text, false), code_of(source.text, true));

  // The sources' types built on one, until no new one turns up.
  const QRegularExpression root_type(
      QStringLiteral("^\\s*(?:(?:import|pragma)\\b[^\\n]*\\n\\s*)*(?:\\w+\\.)?(\\w+)\\s*\\{"));
  const QRegularExpression inline_component(QStringLiteral("\\bcomponent\\s+(\\w+)\\s*:\\s*(?:\\w+\\.)?(\\w+)\\s*\\{"));
  for (bool grew = true; grew;) {
    grew = false;
    auto add = [&](const QString& name, const QString& base) {
      const auto based_on = types.find(base);
      if (based_on != types.end() && types.count(name) == 0) {
        types[name] = {based_on->second.kind, false};
        grew = true;
      }
    };
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const QString& code = codes[i].first;
      if (const auto root = root_type.match(code); root.hasMatch()) {
        add(sources[i].name.section(u'.', 0, 0), root.captured(1));
      }
      for (auto it = inline_component.globalMatch(code); it.hasNext();) {
        const auto found = it.next();
        add(found.captured(1), found.captured(2));
      }
    }
  }

  TouchScan scan;
  const QRegularExpression declaration(QStringLiteral("(?:^|[^\\w.])(?:\\w+\\.)?([A-Z]\\w*)\\s*\\{"));
  const QRegularExpression setting(QStringLiteral("\\b(acceptedDevices|acceptedButtons)\\b"));
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const auto& [code, with_strings] = codes[i];
    for (auto it = declaration.globalMatch(code); it.hasNext();) {
      const auto match = it.next();
      const auto type = types.find(match.captured(1));
      if (type == types.end()) continue;
      const QString own = own_block(code, match.capturedEnd() - 1);
      bool takes_touch = false;
      if (type->second.kind == Kind::handler) {
        ++scan.handler_declarations;
        const auto devices = value_in(own, QStringLiteral("acceptedDevices"));
        takes_touch = devices ? !only_pointers_that_hover(*devices) : type->second.qt_own;
      } else {
        const auto buttons = value_in(own, QStringLiteral("acceptedButtons"));
        takes_touch = buttons ? buttons->simplified() != QStringLiteral("Qt.NoButton") : type->second.qt_own;
      }
      if (takes_touch) {
        scan.findings.push_back(where(sources[i], code, match.capturedStart(1)) + " " +
                                match.captured(1).toStdString());
      }
    }
    // What a pointer takes must be read from a literal declaration on the handler or mouse area itself;
    // a Binding, a state or a script may give it any value at any time.
    for (auto it = setting.globalMatch(with_strings); it.hasNext();) {
      const auto match = it.next();
      const qsizetype at = match.capturedStart(1);
      const auto [innermost, owner] = enclosing(code, at);
      const auto owner_type = types.find(owner);
      const bool declared_on_owner =
          innermost >= 0 && declared_type(code, innermost) == owner && owner_type != types.end() &&
          (match.captured(1) == QStringLiteral("acceptedButtons") || owner_type->second.kind == Kind::handler) &&
          (at == 0 || QStringLiteral(" \t\n;{").contains(code[at - 1])) &&
          code.mid(match.capturedEnd(1)).trimmed().startsWith(u':');
      if (!declared_on_owner) {
        scan.findings.push_back(where(sources[i], code, at) + " " + owner.toStdString() + " (" +
                                match.captured(1).toStdString() + " not a literal)");
      }
    }
  }
  return scan;
}

}  // namespace ui::testing
