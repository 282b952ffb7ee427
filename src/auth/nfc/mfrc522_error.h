/*
 * Gives card operations a small result type: either a value or one of a fixed set of error kinds,
 * each with a text. Both constructors convert implicitly, so a function can return a plain value
 * or an Mfrc522Error directly; callers test ok() before choosing value() or error().
 */
#pragma once

#include <cassert>
#include <string_view>
#include <utility>
#include <variant>

namespace auth::nfc {

// Why a card exchange failed. The name is also the text shown in log lines.
enum class Mfrc522Error { Timeout, Protocol, Parity, BufferOverflow, Collision, Internal, Invalid };

constexpr std::string_view to_string(Mfrc522Error e) {
  switch (e) {
    case Mfrc522Error::Timeout:
      return "Timeout";
    case Mfrc522Error::Protocol:
      return "Protocol";
    case Mfrc522Error::Parity:
      return "Parity";
    case Mfrc522Error::BufferOverflow:
      return "BufferOverflow";
    case Mfrc522Error::Collision:
      return "Collision";
    case Mfrc522Error::Internal:
      return "Internal";
    case Mfrc522Error::Invalid:
      return "Invalid";
  }
  // Reached only by a value outside the enumerators, such as a cast integer. Without a default
  // label, compilers can warn when a new kind lacks its case.
  return "Internal";
}

// A value or an Mfrc522Error.
template <typename T>
class [[nodiscard]] Mfrc522Result {
 public:
  Mfrc522Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Mfrc522Result(Mfrc522Error error) : data_(std::in_place_index<1>, error) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() {
    // With NDEBUG the assert is gone, and std::get throws std::bad_variant_access on an error
    // result instead.
    assert(ok());
    return std::get<0>(data_);
  }
  const T& value() const {
    assert(ok());
    return std::get<0>(data_);
  }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  Mfrc522Error error() const {
    assert(!ok());
    return std::get<1>(data_);
  }

 private:
  std::variant<T, Mfrc522Error> data_;
};

}  // namespace auth::nfc
