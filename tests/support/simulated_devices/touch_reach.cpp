#include "touch_reach.h"

#include <QGuiApplication>
#include <QInputDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QRegularExpression>
#include <QStyleHints>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace simulated_devices {
namespace {

// The least height of a list's view in which a drag is made, and how far inside it the drag starts.
constexpr qreal kDragRoom = 48;
constexpr qreal kInset = 12;

QRectF scene_rect(const QQuickItem& item) {
  return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

// The part of the window where the content of `item` (and of its children) can be seen: the window
// cut by `item` and every ancestor that clips.
QRectF seen_area(QQuickWindow& window, const QQuickItem* item) {
  QRectF area(0, 0, window.width(), window.height());
  for (; item != nullptr; item = item->parentItem()) {
    if (item->clip()) area &= scene_rect(*item);
  }
  return area;
}

Reach of_kind(Reach::Kind kind) {
  Reach reach;
  reach.kind = kind;
  return reach;
}

QString type_of(const QQuickItem& item) {
  static const QRegularExpression decoration(QStringLiteral("^QQuick|_QML(TYPE)?_\\d+$"));
  return QString::fromLatin1(item.metaObject()->className()).remove(decoration);
}

// `item` and its ancestors, the root first.
std::vector<const QQuickItem*> lineage(const QQuickItem& item) {
  std::vector<const QQuickItem*> items;
  for (const QQuickItem* at = &item; at != nullptr; at = at->parentItem()) items.insert(items.begin(), at);
  return items;
}

// What covers `item` where `taker` takes the touch, as a log line names it: the layer drawn over the
// item that holds the taker (a window, a dialog: the first named item of the taker's own branch,
// else its type), and the taker too where that is another item.
Reach covered_by(const QQuickItem& taker, const QQuickItem& item) {
  const auto line = lineage(taker);
  const auto other = lineage(item);
  std::size_t split = 0;
  while (split + 1 < line.size() && split < other.size() && line[split] == other[split]) ++split;
  auto named = std::find_if(line.begin() + static_cast<std::ptrdiff_t>(split), line.end(),
                            [](const QQuickItem* at) { return !at->objectName().isEmpty(); });
  const QQuickItem* layer = named == line.end() ? nullptr : *named;
  Reach reach = of_kind(Reach::covered);
  reach.by = layer == nullptr ? type_of(*line[split]) : layer->objectName();
  if (layer != &taker) {
    reach.by += QStringLiteral(" (") + (taker.objectName().isEmpty() ? type_of(taker) : taker.objectName()) +
                QStringLiteral(" takes the touch)");
  }
  return reach;
}

bool is_list(const QQuickItem& item) {
  return item.inherits("QQuickFlickable");
}

// A hover handler never takes a press; any other pointer handler takes a touch screen's touches
// unless its devices leave the touch screen out.
bool has_touch_handler(const QQuickItem& item) {
  for (const QObject* child : item.children()) {
    if (!child->inherits("QQuickPointerHandler") || child->inherits("QQuickHoverHandler") ||
        !child->property("enabled").toBool()) {
      continue;
    }
    const QVariant devices = child->property("acceptedDevices");
    if (qvariant_cast<QInputDevice::DeviceTypes>(devices).testFlag(QInputDevice::DeviceType::TouchScreen)) {
      return true;
    }
  }
  return false;
}

bool takes_touch(const QQuickItem& item) {
  return item.acceptTouchEvents() || item.acceptedMouseButtons() != Qt::NoButton || has_touch_handler(item);
}

// The first taker at `point` in the tree below `item`, in the order Qt Quick offers a touch: the
// children drawn over the item (last drawn first), then the item, then the children drawn beneath
// it (negative z).
QQuickItem* taker_in(QQuickItem& item, QPointF point) {
  const bool inside = item.contains(item.mapFromScene(point));
  if (item.clip() && !inside) return nullptr;
  QList<QQuickItem*> children = item.childItems();
  std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
  auto first_child_taker = [&](bool over) -> QQuickItem* {
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      if (((*child)->z() >= 0) != over || !(*child)->isVisible() || !(*child)->isEnabled()) continue;
      if (QQuickItem* taker = taker_in(**child, point)) return taker;
    }
    return nullptr;
  };
  if (QQuickItem* taker = first_child_taker(true)) return taker;
  if (inside && takes_touch(item)) return &item;
  return first_child_taker(false);
}

// Whether `a` is drawn over `b` (and so is offered a touch before it).
bool drawn_over(const QQuickItem& a, const QQuickItem& b) {
  const auto line_a = lineage(a);
  const auto line_b = lineage(b);
  std::size_t split = 0;
  while (split < line_a.size() && split < line_b.size() && line_a[split] == line_b[split]) ++split;
  if (split == 0 || (split == line_a.size() && split == line_b.size())) return false;
  // One holds the other: a child is drawn over its parent unless its z is negative.
  if (split == line_a.size()) return line_b[split]->z() < 0;
  if (split == line_b.size()) return line_a[split]->z() >= 0;
  const QQuickItem* side_a = line_a[split];
  const QQuickItem* side_b = line_b[split];
  if (side_a->z() != side_b->z()) return side_a->z() > side_b->z();
  const QList<QQuickItem*> siblings = line_a[split - 1]->childItems();
  return siblings.indexOf(side_a) > siblings.indexOf(side_b);
}

const QQuickItem* nearest_list(const QQuickItem* item) {
  while (item != nullptr && !is_list(*item)) item = item->parentItem();
  return item;
}

// A drag on `list` that moves the point at height `y` to at least `margin` inside `view`, the part
// of the list that shows. It starts where a touch goes to this list itself, not to a list inside it;
// where something else takes it there, the list is covered.
Reach drag_in(QQuickWindow& window, const QQuickItem& list, const QRectF& view, qreal y, qreal margin) {
  const bool up = y > view.bottom();  // the finger moves up, and what lies below comes into view
  margin = std::min(margin, view.height() / 2);
  const qreal need = up ? y - (view.bottom() - margin) : view.top() + margin - y;
  // A list moves only once the finger has gone the drag distance, and then that much behind it.
  const qreal slack = 2 * QGuiApplication::styleHints()->startDragDistance();
  const qreal length = std::min(need + slack, view.height() - 2 * kInset);
  const qreal start = up ? view.bottom() - kInset : view.top() + kInset;
  QQuickItem* first = nullptr;
  for (const qreal across : {0.5, 0.25, 0.75}) {
    const QPointF from(view.left() + view.width() * across, start);
    QQuickItem* taker = touch_taker(window, from);
    if (first == nullptr) first = taker;
    if (taker != nullptr && nearest_list(taker) == &list) {
      Reach drag = of_kind(Reach::drag);
      drag.from = from.toPoint();
      drag.to = QPointF(from.x(), up ? start - length : start + length).toPoint();
      return drag;
    }
  }
  if (first != nullptr && first != &list && !list.isAncestorOf(first)) {
    return covered_by(*first, list);
  }
  return {};
}

// Whether a drag can still move `list`'s content up (what lies below comes into view) or down.
bool can_scroll(const QQuickItem& list, bool up) {
  return list.property("interactive").toBool() && !list.property(up ? "atYEnd" : "atYBeginning").toBool();
}

// The item's point `at` lies outside what shows: the innermost list that can scroll it nearer does.
// Where too little of that list shows to drag it, or more of it can be shown on the item's side, the
// lists around it first bring that side of it into view.
Reach scroll_towards(QQuickWindow& window, const QQuickItem& item, QPointF at) {
  QPointF target = at;
  qreal margin = item.height() / 2 + kInset;
  for (const QQuickItem* list = nearest_list(item.parentItem()); list != nullptr;
       list = nearest_list(list->parentItem())) {
    const QRectF rect = scene_rect(*list);
    const QRectF view = seen_area(window, list->parentItem()) & rect;
    const QQuickItem* outer = nearest_list(list->parentItem());
    if (view.height() >= kDragRoom && view.width() >= kDragRoom) {
      // Shown as far as this list goes, or beside it: what hides it is no business of this list.
      if (target.x() < view.left() || target.x() > view.right() ||
          (target.y() >= view.top() && target.y() <= view.bottom())) {
        continue;
      }
      const bool up = target.y() > view.bottom();
      const bool hidden_beyond = up ? rect.bottom() > view.bottom() + 0.5 : rect.top() < view.top() - 0.5;
      if (!hidden_beyond || outer == nullptr || !can_scroll(*outer, up)) {
        if (can_scroll(*list, up)) return drag_in(window, *list, view, target.y(), margin);
        continue;
      }
      target = QPointF(target.x(), up ? rect.bottom() : rect.top());
      margin = kInset;
    } else {
      const bool towards_top = target.y() < (view.isEmpty() ? rect.center().y() : view.center().y());
      const qreal room = std::min(rect.height() / 2, kDragRoom);
      target = QPointF(std::clamp(target.x(), rect.left(), rect.right()),
                       towards_top ? rect.top() + room : rect.bottom() - room);
      margin = kInset;
    }
  }
  return {};
}

}  // namespace

QQuickItem* touch_taker(QQuickWindow& window, QPointF point) {
  QQuickItem* root = window.contentItem();
  if (root == nullptr || !QRectF(0, 0, window.width(), window.height()).contains(point)) return nullptr;
  return taker_in(*root, point);
}

Reach reach(QQuickWindow& window, QQuickItem& item, QPoint offset) {
  const QPoint at = item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint() + offset;
  Reach found = of_kind(Reach::press);
  if (!seen_area(window, item.parentItem()).contains(at)) {
    found = scroll_towards(window, item, at);
  } else if (QQuickItem* taker = touch_taker(window, at);
             taker != nullptr && taker != &item && !item.isAncestorOf(taker) && drawn_over(*taker, item)) {
    found = covered_by(*taker, item);
  }
  found.at = at;
  return found;
}

}  // namespace simulated_devices
