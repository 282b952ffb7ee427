// Loads the window and then every component of the module with the real globals: catches import,
// type and singleton faults that only show when QML is instantiated.
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>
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

}  // namespace
}  // namespace ui
