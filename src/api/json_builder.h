#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The document a parse keeps, built value by value in the order the reader meets them.
namespace api::json {

using Json = nlohmann::json;

// Prefix of the name under which a repeated member is kept. A listed member never starts with a
// NUL, so a record that reads an object by its schema (which keeps listed members only) never
// meets a received name posing as a marked one.
inline constexpr std::string_view kRepeatedMark("\0repeated:", 10);

inline std::string repeated_name(std::string_view name) {
  std::string marked(kRepeatedMark);
  marked.append(name);
  return marked;
}

class Builder {
 public:
  explicit Builder(Json& root) : root_(root) {}

  void start_object() { open_.push_back(place(Json(Json::value_t::object))); }
  void start_array() { open_.push_back(place(Json(Json::value_t::array))); }
  // Ends the innermost open object or array.
  void end() { open_.pop_back(); }

  // Names the next member of the open object. A name the object already holds is kept under its
  // marked name, whose value the next one then replaces: true when the name repeats.
  bool key(std::string_view name) {
    auto& object = open_.back()->get_ref<Json::object_t&>();
    auto [at, added] = object.try_emplace(std::string(name));
    if (!added) at = object.insert_or_assign(repeated_name(name), nullptr).first;
    member_ = &at->second;
    return !added;
  }

  void value(Json&& value) { place(std::move(value)); }

 private:
  // Puts `value` where the next value goes: the root, the end of the open array or the member just
  // named. An open value's place stays put until it ends, as nothing is added to its parent before.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (Json& parent = *open_.back(); parent.is_array()) {
      auto& array = parent.get_ref<Json::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  Json& root_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
};

}  // namespace api::json
