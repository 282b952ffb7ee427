#pragma once

#include "core/result.h"

class QGuiApplication;

namespace ui {

// The process's GUI application object, made on first use on the calling thread (which becomes the
// UI thread). Before making it the usable platform is chosen, so that a missing display is an error
// value rather than Qt aborting the process. Qt allows one application object per process, and the
// window may be made more than once (tests do), so it lives until the process ends.
core::Result<QGuiApplication*> ensure_application();

}  // namespace ui
