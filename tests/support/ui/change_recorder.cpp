/*
 * Connects the notify signals of the target's properties to one slot, which turns the index of the
 * arriving signal back into a property name.
 */
#include "support/ui/change_recorder.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace ui::testing {

ChangeRecorder::ChangeRecorder(QObject* target) : target_(target) {
  const QMetaObject* meta = target->metaObject();
  const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("changed()"));
  // Starting at propertyOffset leaves out inherited properties, such as QObject's objectName.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (!property.hasNotifySignal()) {
      continue;
    }
    property_by_signal_.insert(property.notifySignalIndex(), QString::fromLatin1(property.name()));
    connect(target, property.notifySignal(), this, slot);
  }
}

void ChangeRecorder::changed() {
  // sender() is null when the slot is called directly, so such a call adds no entry.
  if (sender() == target_) {
    entries_.append(property_by_signal_.value(senderSignalIndex()));
  }
}

}  // namespace ui::testing
