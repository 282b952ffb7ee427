#pragma once

#include "core/result.h"

class QGuiApplication;

namespace ui {

// The process's GUI application object, made on first use on the calling thread (which becomes the
// UI thread). Before making it the usable platform is chosen, so that a missing display is an error
// value rather than Qt aborting the process. Qt allows one application object per process, and the
// window may be made more than once (tests do), so it lives until the process ends.
core::Result<QGuiApplication*> ensure_application();

// Chooses the way Qt Quick draws for the platform that would be used now (on the UI thread under
// X11), through the environment. It writes the environment, so it runs before the process starts
// any thread: setenv beside a getenv on another thread (libcurl reads its proxy variables at every
// request) is undefined behaviour.
void prepare_render_loop();

}  // namespace ui
