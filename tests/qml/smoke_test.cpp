// Loads the window and then every component of the module with the real globals: catches import,
// type and singleton faults that only show when QML is instantiated.
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <mutex>
#include <string>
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
