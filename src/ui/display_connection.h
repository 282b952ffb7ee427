#pragma once

namespace ui {

// The application's connection to its display server, as far as it can be watched: an X11
// connection, read through the X client library that the platform plugin loaded. On other
// platforms nothing is known and it never counts as broken.
class DisplayConnection {
 public:
  // The running application's; taken on the UI thread.
  static DisplayConnection of_application();

  // True once the X11 connection has failed (the server ended, or reset and dropped its clients).
  // Safe on any thread.
  bool broken() const;

 private:
  using HasError = int (*)(void*);
  void* connection_ = nullptr;
  HasError has_error_ = nullptr;
};

}  // namespace ui
