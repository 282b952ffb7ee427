#pragma once

#include <atomic>
#include <memory>

#include "ui/post.h"

namespace detection {

// A copy of one of AppState's switches that offer an identification method, kept in step on the
// UI thread at every write of the property, so a detection thread reads it without waiting for
// the UI: a busy UI thread can never make a card or finger go unanswered. Made on the UI thread,
// the copy is taken at once; made elsewhere, it is false until the UI thread has taken it.
using AvailabilityFlag = std::shared_ptr<const std::atomic<bool>>;

AvailabilityFlag mirror_nfc_available(const ui::WeakWindow& window);
AvailabilityFlag mirror_fingerprint_available(const ui::WeakWindow& window);

}  // namespace detection
