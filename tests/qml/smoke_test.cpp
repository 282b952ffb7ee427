// Loads the window and then every component of the module with the real globals: catches import,
// type and singleton faults that only show when QML is instantiated.
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QInputDevice>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/ui/harness.h"

namespace ui {
namespace {

std::mutex messages_mutex;
std::vector<std::string> messages;

// Keeps the warnings that QML gives about the module's files (binding, type and import errors).
void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const bool about_qml = text.contains(QLatin1StringView("qrc:/")) ||
                         QByteArray(context.category == nullptr ? "" : context.category).startsWith("qt.qml");
  if (type == QtDebugMsg || type == QtInfoMsg || !about_qml) {
    return;
  }
  const std::lock_guard guard(messages_mutex);
  messages.push_back(text.toStdString());
}

std::vector<std::string> take_messages() {
  const std::lock_guard guard(messages_mutex);
  return std::exchange(messages, {});
}

// Every QML file the module carries in its resources.
std::vector<QString> module_files() {
  std::vector<QString> files;
  QDirIterator it(QStringLiteral(":/Terminal"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    files.push_back(it.next());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(SmokeTest, TheWindowLoadsWithoutAWarning) {
  const QtMessageHandler previous = qInstallMessageHandler(record);
  {
    auto harness = testing::Harness::start();
    ASSERT_NE(harness, nullptr);
    harness->grab();
  }
  qInstallMessageHandler(previous);
  EXPECT_EQ(take_messages(), std::vector<std::string>{});
}

// A singleton that QML made itself would be a second, unconnected instance: the program's writes
// and handlers would never reach the screens.
TEST(SmokeTest, QmlSeesTheWindowsOwnGlobals) {
  auto harness = testing::Harness::start();
  ASSERT_NE(harness, nullptr);
  QObject* probe = harness->create_qml(
      QStringLiteral("QtObject { property var app_state: AppState; property var palette: Palette\n"
                     "  property var texts: TranslationGlobal; property var keyboard: KeyboardGlobal\n"
                     "  property var style: WidgetStyle }"));
  ASSERT_NE(probe, nullptr);
  const std::pair<const char*, const char*> globals[] = {{"app_state", "AppState"},
                                                         {"palette", "Palette"},
                                                         {"texts", "TranslationGlobal"},
                                                         {"keyboard", "KeyboardGlobal"},
                                                         {"style", "WidgetStyle"}};
  for (const auto& [property, name] : globals) {
    QObject* from_qml = probe->property(property).value<QObject*>();
    ASSERT_NE(from_qml, nullptr) << name;
    EXPECT_EQ(from_qml, harness->global(QString::fromLatin1(name))) << name;
  }
}

// QtQuick has a Palette type of its own. QML takes the terminal's only in a file that imports
// Terminal before QtQuick and no QtQuick.* module (QtQuick.Window brings QtQuick in again, ahead of
// Terminal); otherwise `Palette.primary` is undefined. Loading a file finds that only where such a
// binding happens to be evaluated, so the imports of every file are checked.
TEST(SmokeTest, EveryFileImportsTheModuleBeforeQtQuick) {
  auto harness = testing::Harness::start();
  ASSERT_NE(harness, nullptr);
  const QRegularExpression import_line(QStringLiteral("^\\s*import\\s+(\\S+)"), QRegularExpression::MultilineOption);
  for (const QString& path : module_files()) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QStringList imports;
    for (auto it = import_line.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();) {
      imports << it.next().captured(1);
    }
    const auto terminal = imports.indexOf(QStringLiteral("Terminal"));
    const auto quick = imports.indexOf(QStringLiteral("QtQuick"));
    const bool quick_submodule = std::any_of(imports.begin(), imports.end(), [](const QString& name) {
      return name.startsWith(QLatin1StringView("QtQuick."));
    });
    EXPECT_TRUE((quick < 0 || (terminal >= 0 && terminal < quick)) && !quick_submodule)
        << path.toStdString() << " imports " << imports.join(QStringLiteral(", ")).toStdString();
  }
}

TEST(SmokeTest, EveryComponentOfTheModuleLoadsWithTheRealGlobals) {
  auto harness = testing::Harness::start();
  ASSERT_NE(harness, nullptr);
  const auto files = module_files();
  ASSERT_FALSE(files.empty());
  EXPECT_NE(std::find(files.begin(), files.end(), QStringLiteral(":/Terminal/Main.qml")), files.end());

  const QtMessageHandler previous = qInstallMessageHandler(record);
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    QQmlComponent component(harness->main().engine(), QUrl(QStringLiteral("qrc") + file));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QObject* object = component.create();
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
      item->setParentItem(harness->window()->contentItem());
    }
    harness->grab();
    delete object;
    harness->settle();
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
  }
  qInstallMessageHandler(previous);
}

// Every object below `root` once: QObject children, and items reached through their visual parent.
void walk(QObject* root, const std::function<void(QObject*)>& visitor, std::set<QObject*>& seen) {
  if (!seen.insert(root).second) {
    return;
  }
  visitor(root);
  for (QObject* child : root->children()) {
    walk(child, visitor, seen);
  }
  if (auto* item = qobject_cast<QQuickItem*>(root)) {
    for (QQuickItem* child : item->childItems()) {
      walk(child, visitor, seen);
    }
  }
}

// The pointer handlers below `root` that take touch screens, by "class objectName" (a handler
// without a device filter takes every device). Loaders found asleep are woken, so content that
// exists only while a screen or modal is shown is looked at too.
std::vector<std::string> touch_handlers(QObject* root, int& handlers) {
  std::vector<std::string> found;
  std::set<QObject*> seen;
  for (int round = 0; round < 8; ++round) {
    std::vector<QObject*> asleep;
    seen.clear();
    found.clear();
    handlers = 0;
    walk(
        root,
        [&](QObject* object) {
          if (object->inherits("QQuickLoader") && !object->property("active").toBool()) {
            asleep.push_back(object);
          }
          if (!object->inherits("QQuickPointerHandler")) {
            return;
          }
          ++handlers;
          const QVariant devices = object->property("acceptedDevices");
          if (!devices.isValid() ||
              qvariant_cast<QInputDevice::DeviceTypes>(devices).testFlag(QInputDevice::DeviceType::TouchScreen)) {
            QObject* owner = object->parent();
            found.push_back(std::string(object->metaObject()->className()) + " of " +
                            (owner == nullptr ? std::string("nothing")
                                              : std::string(owner->metaObject()->className()) + " \"" +
                                                    owner->objectName().toStdString() + "\""));
          }
        },
        seen);
    if (asleep.empty()) {
      break;
    }
    for (QObject* loader : asleep) {
      loader->setProperty("active", true);
    }
  }
  return found;
}

// The QML of a file with its comments and the insides of its strings blanked out (line breaks
// kept), so that names and braces there count for nothing.
QString code_of(const QString& source) {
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
      for (qsizetype k = i + 1; k < j && k < code.size(); ++k) {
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

// Every declaration of a pointer handler in the module's files, read from the source: handlers in a
// Repeater's delegate, in a component that a Loader's binding does not pick now, in an inline
// component or in any other place that no instance shows. Qt Quick's handlers take every device
// unless `acceptedDevices` is given, so each must name its devices, and none a touch screen. A type
// of the module whose root (or an inline component whose base) is a handler counts as one; where it
// is used, devices given anew are checked. Returns "file:line Type" of each that may take a finger.
std::vector<std::string> touch_handlers_in_source(int& declarations) {
  std::map<QString, bool> handler_types;  // name -> whether it is Qt Quick's own (no devices given)
  for (const char* name :
       {"TapHandler", "HoverHandler", "DragHandler", "PointHandler", "PinchHandler", "WheelHandler"}) {
    handler_types[QString::fromLatin1(name)] = true;
  }
  std::vector<std::pair<QString, QString>> sources;  // path, code
  for (const QString& path : module_files()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << path.toStdString() << " cannot be read";
      continue;
    }
    sources.emplace_back(path, code_of(QString::fromUtf8(file.readAll())));
  }
  // Module types built on a handler, until no new one turns up.
  const QRegularExpression root_type(
      QStringLiteral("^\\s*(?:(?:import|pragma)\\b[^\\n]*\\n\\s*)*(?:\\w+\\.)?(\\w+)\\s*\\{"));
  const QRegularExpression inline_component(QStringLiteral("\\bcomponent\\s+(\\w+)\\s*:\\s*(?:\\w+\\.)?(\\w+)\\s*\\{"));
  for (bool grew = true; grew;) {
    grew = false;
    auto add = [&](const QString& name, const QString& base) {
      if (handler_types.count(base) != 0 && handler_types.count(name) == 0) {
        handler_types[name] = false;
        grew = true;
      }
    };
    for (const auto& [path, code] : sources) {
      if (const auto root = root_type.match(code); root.hasMatch()) {
        add(QFileInfo(path).completeBaseName(), root.captured(1));
      }
      for (auto it = inline_component.globalMatch(code); it.hasNext();) {
        const auto found = it.next();
        add(found.captured(1), found.captured(2));
      }
    }
  }

  std::vector<std::string> found;
  declarations = 0;
  const QRegularExpression declaration(QStringLiteral("(?:^|[^\\w.])(?:\\w+\\.)?([A-Z]\\w*)\\s*\\{"));
  const QRegularExpression devices_line(QStringLiteral("(?:^|[\\s;{])acceptedDevices\\s*:"));
  for (const auto& [path, code] : sources) {
    for (auto it = declaration.globalMatch(code); it.hasNext();) {
      const auto match = it.next();
      const auto type = handler_types.find(match.captured(1));
      if (type == handler_types.end()) {
        continue;
      }
      ++declarations;
      // The handler's own block, with the blocks of objects nested in it blanked out.
      const qsizetype open = match.capturedEnd() - 1;
      QString own;
      int depth = 0;
      for (qsizetype i = open; i < code.size(); ++i) {
        if (code[i] == u'{') ++depth;
        if (code[i] == u'}') --depth;
        if (depth == 0) break;
        own += (depth == 1 || code[i] == u'\n') ? code[i] : u' ';
      }
      const auto devices = devices_line.match(own);
      bool takes_touch = false;
      if (!devices.hasMatch()) {
        takes_touch = type->second;
      } else {
        // The expression runs to a semicolon or to the end of a line that does not go on with `|`.
        QString expression;
        for (qsizetype i = devices.capturedEnd(); i < own.size() && own[i] != u';' && own[i] != u'}'; ++i) {
          if (own[i] == u'\n' && !expression.trimmed().endsWith(u'|') && !own.mid(i + 1).trimmed().startsWith(u'|')) {
            break;
          }
          expression += own[i];
        }
        takes_touch = !only_pointers_that_hover(expression);
      }
      if (takes_touch) {
        found.push_back(QFileInfo(path).fileName().toStdString() + ":" +
                        std::to_string(code.left(match.capturedStart(1)).count(u'\n') + 1) + " " +
                        match.captured(1).toStdString());
      }
    }
  }
  return found;
}

// Qt 6.4 hands a touch release to the pointer handlers under the finger that did not take its press,
// and a single-point handler may then keep that touch point and take the next finger without a
// grab. A finger must reach a touch item, never a pointer handler. The instances show the devices a
// handler really has; the source shows the handlers that no instance made here holds (a Repeater's
// delegate without a model, the component a Loader does not pick now).
TEST(SmokeTest, NoPointerHandlerTakesATouchScreen) {
  int declarations = 0;
  EXPECT_EQ(touch_handlers_in_source(declarations), std::vector<std::string>{}) << "declared in the module's files";
  EXPECT_GT(declarations, 0) << "the source shows no pointer handler at all (the mouse has some)";

  auto harness = testing::Harness::start();
  ASSERT_NE(harness, nullptr);
  int handlers = 0;
  EXPECT_EQ(touch_handlers(harness->window()->contentItem(), handlers), std::vector<std::string>{}) << "Main.qml";

  const QtMessageHandler previous = qInstallMessageHandler(record);
  int every_handler = 0;
  for (const QString& file : module_files()) {
    SCOPED_TRACE(file.toStdString());
    QQmlComponent component(harness->main().engine(), QUrl(QStringLiteral("qrc") + file));
    QObject* object = component.create();
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
      item->setParentItem(harness->window()->contentItem());
    }
    harness->settle();
    EXPECT_EQ(touch_handlers(object, handlers), std::vector<std::string>{});
    every_handler += handlers;
    delete object;
    harness->settle();
  }
  qInstallMessageHandler(previous);
  // Woken content may warn about what its host would give it; only the handlers count here.
  (void)take_messages();
  EXPECT_GT(every_handler, 0) << "the walk saw no pointer handler at all (the mouse has some)";
}

}  // namespace
}  // namespace ui
