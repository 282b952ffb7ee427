#pragma once

#include <new>
#include <utility>

namespace core {

// A static that is built on first use and never destroyed. A function-local static first built
// after the exit guard was set up (core::ExitGuard) has its destructor run by exit() before the
// guard's stop, while the threads being stopped may still use it; one kept here has no destructor
// for exit() to run, so it serves every thread up to the very end of the process.
//
//   Thing& thing() {
//     static core::NeverDestroyed<Thing> instance(arguments...);
//     return *instance;
//   }
template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  // Deliberately trivial: nothing is registered with exit().
  ~NeverDestroyed() = default;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
  T& operator*() { return get(); }
  const T& operator*() const { return get(); }
  T* operator->() { return &get(); }
  const T* operator->() const { return &get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace core
