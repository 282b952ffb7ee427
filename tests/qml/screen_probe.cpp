/*
 * Finds items of a running harness by object name and answers where they are and whether a colour
 * is drawn in them, each time from the current state of the window. Apart from that, it collects
 * Qt's warnings in one list for the process, filled by the installed handler and emptied by
 * take().
 */
#include "qml/screen_probe.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace ui::testing {

QQuickItem* ScreenProbe::item(const char* name) const {
  return qobject_cast<QQuickItem*>(harness_.find(QString::fromLatin1(name)));
}

int ScreenProbe::count(const char* name) const {
  return static_cast<int>(harness_.find_all(QString::fromLatin1(name)).size());
}

QPointF ScreenProbe::scene_pos(const char* name) const {
  const QQuickItem* found = item(name);
  if (found == nullptr) {
    ADD_FAILURE() << "no item " << name;
    return {};
  }
  return found->mapToScene(QPointF(0, 0));
}

bool ScreenProbe::shows(const QQuickItem* item, const QColor& colour, int tolerance) {
  if (item == nullptr) {
    ADD_FAILURE() << "no item to look at";
    return false;
  }
  const QImage picture = harness_.grab();
  // Rounds outwards to whole pixels, so partly covered edges count: a box from x 10.4 to 15.4 is
  // scanned from 10 to 15. The part outside the picture is cut off.
  const QRect box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect() & picture.rect();
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      if (near(picture.pixelColor(x, y), colour, tolerance)) {
        return true;
      }
    }
  }
  return false;
}

namespace {

QMutex warnings_mutex;
QStringList warnings;

void record(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) {
    return;
  }
  // Qt may call the handler from whichever thread logs the message.
  const QMutexLocker lock(&warnings_mutex);
  warnings.append(text);
}

}  // namespace

WarningCatcher::WarningCatcher() : previous_(qInstallMessageHandler(record)) {}

WarningCatcher::~WarningCatcher() {
  qInstallMessageHandler(previous_);
}

QStringList WarningCatcher::take() {
  const QMutexLocker lock(&warnings_mutex);
  return std::exchange(warnings, {});
}

}  // namespace ui::testing
