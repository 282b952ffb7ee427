#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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
class [[nodiscard]] ReadResult {
public:
    ReadResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
    ReadResult(ReadError error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return data_.index() == 0; }

    T& value() & {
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
    const ReadError& error() const& {
        assert(!ok());
        return std::get<1>(data_);
    }
    ReadError&& error() && {
        assert(!ok());
        return std::get<1>(std::move(data_));
    }

private:
    std::variant<T, ReadError> data_;
};

}  // namespace translations
