#include "ui/display_connection.h"

#include <dlfcn.h>

#include <QGuiApplication>

namespace ui {

DisplayConnection DisplayConnection::of_application() {
  DisplayConnection display;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return display;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return display;
  // The platform plugin has loaded the X client library; it is only looked up here, never loaded.
  void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return display;
  display.has_error_ = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
  display.connection_ = x11->connection();
  return display;
}

bool DisplayConnection::broken() const {
  return connection_ != nullptr && has_error_ != nullptr && has_error_(connection_) != 0;
}

}  // namespace ui
