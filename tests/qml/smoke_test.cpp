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
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/ui/harness.h"
#include "touch_scan.h"

namespace ui {
namespace {

using testing::QmlSource;
using testing::scan_for_touch_takers;
using testing::TouchScan;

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

// The pointer handlers below `root` that take touch screens (a handler without a device filter takes
// every device) and the mouse areas that take a button (a finger is turned into a mouse press for
// them), by "class of owner". Loaders found asleep are woken, so content that exists only while a
// screen or modal is shown is looked at too.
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
          if (const auto* area = qobject_cast<QQuickItem*>(object);
              area != nullptr && area->inherits("QQuickMouseArea") && area->acceptedMouseButtons() != Qt::NoButton) {
            const QQuickItem* owner = area->parentItem();
            found.push_back("MouseArea of " + (owner == nullptr
                                                   ? std::string("nothing")
                                                   : std::string(owner->metaObject()->className()) + " \"" +
                                                         owner->objectName().toStdString() + "\""));
            return;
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

// Qt 6.4 hands a touch release to the pointer handlers under the finger that did not take its press,
// and a single-point handler may then keep that touch point and take the next finger without a
// grab; a MouseArea drops a quick second tap, which Qt Quick makes a double click of. A finger must
// reach a touch item, never a pointer handler or a mouse area. The instances show the devices and
// buttons they really have; the source shows those that no instance made here holds (a Repeater's
// delegate without a model, the component a Loader does not pick now) and where a Binding or a
// script may change them.
TEST(SmokeTest, NoPointerHandlerTakesATouchScreen) {
  std::vector<QmlSource> sources;
  for (const QString& path : module_files()) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    sources.push_back({QFileInfo(path).fileName(), QString::fromUtf8(file.readAll())});
  }
  const TouchScan scan = scan_for_touch_takers(sources);
  EXPECT_EQ(scan.findings, std::vector<std::string>{}) << "declared in the module's files";
  EXPECT_GT(scan.handler_declarations, 0) << "the source shows no pointer handler at all (the mouse has some)";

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
