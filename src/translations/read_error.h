#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace translations {

// A place in a catalogue document; lines and columns count from 1.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  bool operator==(const Position&) const = default;
};

// Why a catalogue document could not be read: the message, where the offending value stands (when
// known) and the keys leading to it, outermost first.
struct ReadError {
  std::string message;
  std::optional<Position> position;
  std::vector<std::string> path;

  // "message for key `table.key` at line L column C"; parts that are unknown are left out.
  [[nodiscard]] std::string to_string() const;

  bool operator==(const ReadError&) const = default;
};

// The outcome of reading one catalogue value: the value or the error that ended the reading.
template <typename T>
using ReadResult = core::Result<T, ReadError>;

}  // namespace translations
