#pragma once

#include <QObject>

#include <functional>
#include <utility>

// Declares a property that QML binds to and C++ writes: the getter `name()`, the setter
// `set_name(value)` and the signal `nameChanged`, which fires only when a write changes the value
// (an equal write notifies nobody, so bindings are not re-evaluated for nothing).
#define UI_PROPERTY(type, name, initial)                                \
  Q_PROPERTY(type name READ name WRITE set_##name NOTIFY name##Changed) \
                                                                        \
 public:                                                                \
  const type& name() const {                                            \
    return name##_;                                                     \
  }                                                                     \
  void set_##name(const type& value) {                                  \
    if (name##_ == value) {                                             \
      return;                                                           \
    }                                                                   \
    name##_ = value;                                                    \
    Q_EMIT name##Changed();                                             \
  }                                                                     \
  Q_SIGNAL void name##Changed();                                        \
                                                                        \
 private:                                                               \
  type name##_ = initial;

// Declares a callback that QML invokes and the program handles: `name(...)` calls the one registered
// handler (nothing happens without one) and `on_name(handler)` registers it, replacing the previous
// one. The handler is copied before the call, so a handler that replaces itself stays alive until it
// returns.
#define UI_CALLBACK0(name)                        \
 public:                                          \
  Q_INVOKABLE void name() {                       \
    auto handler = name##_handler_;               \
    if (handler) {                                \
      handler();                                  \
    }                                             \
  }                                               \
  void on_##name(std::function<void()> handler) { \
    name##_handler_ = std::move(handler);         \
  }                                               \
                                                  \
 private:                                         \
  std::function<void()> name##_handler_;

#define UI_CALLBACK1(name, type)                      \
 public:                                              \
  Q_INVOKABLE void name(type argument) {              \
    auto handler = name##_handler_;                   \
    if (handler) {                                    \
      handler(argument);                              \
    }                                                 \
  }                                                   \
  void on_##name(std::function<void(type)> handler) { \
    name##_handler_ = std::move(handler);             \
  }                                                   \
                                                      \
 private:                                             \
  std::function<void(type)> name##_handler_;
