#pragma once

// What the tests of the employee screens and the enrolment dialogs share: the real window, its
// globals, items by name, QML warnings caught while a test runs, and colour probes over an area.
#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRect>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/harness.h"
#include "ui/app_state.h"

namespace ui::testing {

// Collects the warnings Qt gives while it exists (QML binding and type errors among them).
class WarningCatcher {
 public:
  WarningCatcher();
  ~WarningCatcher();
  WarningCatcher(const WarningCatcher&) = delete;
  WarningCatcher& operator=(const WarningCatcher&) = delete;

  std::vector<std::string> take();

 private:
  QtMessageHandler previous_;
};

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  QQuickItem* item(const QString& name) const;
  QQuickItem* item(const char* name) const { return item(QString::fromLatin1(name)); }
  // The item's rectangle in window coordinates.
  QRectF scene_rect(const char* name) const;
  // How many objects with that name exist now.
  int count(const char* name) const;
  // Writes `current_screen` and lets the screen be built or removed.
  void show(int screen);
  // Switches the texts to "de" or "en".
  void language(const char* code);
  // Lets a colour fade (at most 300 ms) run to its end.
  void finish_fades();

  // Whether some pixel of `area` (window coordinates) is within `tolerance` of `colour`.
  bool area_has(const QRect& area, const QColor& colour, int tolerance = 3);
  bool area_has(const QRectF& area, const QColor& colour, int tolerance = 3) {
    return area_has(area.toAlignedRect(), colour, tolerance);
  }
  // Whether some pixel of the item's box is within `tolerance` of `colour`: that a text or an icon is
  // drawn in it, where the exact glyph pixels are unknown.
  bool shows(const QQuickItem* found, const QColor& colour, int tolerance = 3);
  bool shows(const char* name, const QColor& colour, int tolerance = 3) { return shows(item(name), colour, tolerance); }
  QColor pixel(double x, double y) { return harness_->pixel(QPoint(static_cast<int>(x), static_cast<int>(y))); }

  std::unique_ptr<Harness> harness_;
  AppState* state_ = nullptr;
  std::unique_ptr<WarningCatcher> warnings_;
};

}  // namespace ui::testing
