#pragma once

#include <QColor>
#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include "support/ui/harness.h"

namespace ui::testing {

// Looks at the screens of a harness by the object names of their elements.
class ScreenProbe {
 public:
  explicit ScreenProbe(Harness& harness) : harness_(harness) {}

  // The first item with that name, or nullptr.
  QQuickItem* item(const char* name) const;
  // How many objects with that name exist now.
  int count(const char* name) const;
  // The item's top left corner in window coordinates (a test failure and the origin if it is missing).
  QPointF scene_pos(const char* name) const;

  // Whether some pixel of the item's box, as drawn now, has `colour` (each channel within
  // `tolerance`): that a text or an icon is drawn in it, where the exact glyph pixels are unknown.
  bool shows(const QQuickItem* item, const QColor& colour, int tolerance = 3);
  bool shows(const char* name, const QColor& colour, int tolerance = 3) { return shows(item(name), colour, tolerance); }

 private:
  Harness& harness_;
};

// Collects the warnings that Qt reports while it exists (QML binding and type errors among them).
class WarningCatcher {
 public:
  WarningCatcher();
  ~WarningCatcher();
  WarningCatcher(const WarningCatcher&) = delete;
  WarningCatcher& operator=(const WarningCatcher&) = delete;

  // The warnings so far, which are then forgotten.
  QStringList take();

 private:
  QtMessageHandler previous_;
};

}  // namespace ui::testing
