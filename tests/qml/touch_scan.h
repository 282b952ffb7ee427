#pragma once

#include <QString>

#include <string>
#include <vector>

namespace ui::testing {

// One QML file: the name a finding gives it and its text.
struct QmlSource {
  QString name;
  QString text;
};

struct TouchScan {
  // "file:line Type" of each declaration that may take a finger other than through a touch item, and
  // "file:line Type (… not a literal)" where a pointer's devices or buttons are set other than by a
  // literal declaration on the handler or mouse area itself, which the scan cannot judge.
  std::vector<std::string> findings;
  // Pointer handlers declared, whatever devices they take.
  int handler_declarations = 0;
};

// Reads the sources as written: handlers and mouse areas in a Repeater's delegate, in a component
// that a Loader does not pick now, in an inline component or anywhere else no instance shows.
// Qt Quick's pointer handlers take every device unless `acceptedDevices` is given, so each must name
// its devices, and none a touch screen. A MouseArea takes a finger as a mouse press unless its
// `acceptedButtons` is `Qt.NoButton`. A type of the sources whose root (or an inline component whose
// base) is one of these counts as one; where it is used, devices or buttons given anew are checked.
TouchScan scan_for_touch_takers(const std::vector<QmlSource>& sources);

}  // namespace ui::testing
