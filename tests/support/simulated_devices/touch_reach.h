#pragma once

#include <QPoint>
#include <QPointF>
#include <QString>

class QQuickItem;
class QQuickWindow;

namespace simulated_devices {

// What a finger at the screen can do about an item now. Worked out on the UI thread from the item
// tree as Qt Quick delivers a touch: clipping parents hide what lies outside them, the topmost
// visible, enabled item under the finger that takes touches (or mouse buttons, which a touch is
// turned into) takes it, and items that take neither let it through to what lies beneath.
struct Reach {
  enum Kind {
    press,        // a touch at `at` reaches the item, or passes through it to what lies beneath
    drag,         // the item lies outside a list's view: a drag from `from` to `to` scrolls towards it
    covered,      // a touch at the item would be taken by what `by` names, which lies over it
    out_of_view,  // it lies outside the screen or a clipping parent, and no list scrolls it nearer
  };
  Kind kind = out_of_view;
  QPoint at;  // the point of the item a finger presses, whatever the kind
  QPoint from;
  QPoint to;
  QString by;
};

// Where to press `item`: its centre moved by `offset`, if a finger can reach it there.
Reach reach(QQuickWindow& window, QQuickItem& item, QPoint offset);

// The item that a touch at `point` (window coordinates) goes to first; nullptr when nothing takes it.
QQuickItem* touch_taker(QQuickWindow& window, QPointF point);

}  // namespace simulated_devices
