/*
 * Holds the outcome of a call that can fail: a variant with the value at index 0 and the error at
 * index 1, or for void a flag beside the error. Callers test ok() before they take either side.
 */
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/error.h"

namespace core {

// Either a value or an error (an AppError unless a module reads its own kind). Callers must look
// at it.
template <typename T, typename E = AppError>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    // With NDEBUG the assert is gone, and std::get throws std::bad_variant_access if an error is
    // held.
    assert(ok());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(data_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  // Also binds to an rvalue, but yields a const reference; moving the value out takes
  // std::move(result).value().
  const T& operator*() const& { return value(); }

  const E& error() const& {
    assert(!ok());
    return std::get<1>(data_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(data_));
  }

 private:
  std::variant<T, E> data_;
};

template <>
class [[nodiscard]] Result<void, AppError> {
 public:
  // Default construction means success, so a function returning Status can end with an empty pair
  // of braces.
  Result() = default;
  Result(AppError error) : error_(std::move(error)), ok_(false) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const AppError& error() const& {
    assert(!ok_);
    return error_;
  }
  AppError&& error() && {
    assert(!ok_);
    return std::move(error_);
  }

 private:
  AppError error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace core
