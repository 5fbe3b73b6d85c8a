// Strict JSON for records read from services and files: one document, nothing after it,
// no key given twice in an object, a bounded nesting depth, and typed members that are
// required, optional (absent or null mean none) or defaulted (absent takes the default,
// null is refused). Integers must be exact and in range; fractions and floats are refused.
#pragma once
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.hpp"

namespace orvelle {

// A record decoded from JSON, or why it was refused.
template <class T>
using Decoded = std::expected<T, std::string>;

// Where an object sits: the keys leading to it, "[]" for a list element.
using JsonPath = std::vector<std::string>;

struct JsonParseOptions {
  std::size_t max_depth = 128;
  // Values of every kind, containers included: what a document costs to hold grows with
  // their number more than with its bytes ("[[],[],…]" costs some 50 bytes a value).
  std::size_t max_values = std::numeric_limits<std::size_t>::max();
  // Some readers take the last of duplicate keys instead of refusing the document.
  bool last_duplicate_wins = false;
  // Objects where this holds are maps: the later of two equal keys is kept there.
  bool (*is_map)(const JsonPath&) = nullptr;
};

std::expected<Json, std::string> parse_json_strict(std::string_view text, JsonParseOptions options = {});
// The same into an unordered tree, for large documents whose key order does not matter.
std::expected<nlohmann::json, std::string> parse_json_strict_unordered(std::string_view text,
                                                                       JsonParseOptions options = {});

// Writers. Invalid UTF-8 inside strings is replaced by U+FFFD rather than refused.
std::string write_json_compact(const Json& value);
std::string write_json_pretty(const Json& value);  // 2 spaces, no final line feed

namespace json_detail {
std::string type_mismatch(std::string_view wanted, const Json& got);
}

// A member converted to T exactly: bool, std::string, integral types in range,
// double (any number), or Json (taken as it is).
template <class T>
std::expected<T, std::string> json_as(const Json& v) {
  if constexpr (std::is_same_v<T, Json>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return std::unexpected(json_detail::type_mismatch("a boolean", v));
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return std::unexpected(json_detail::type_mismatch("a string", v));
    return v.get<std::string>();
  } else if constexpr (std::is_integral_v<T>) {
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
    } else if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if constexpr (std::is_signed_v<T>) {
        if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
      } else {
        if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) return static_cast<T>(n);
      }
    } else {
      return std::unexpected(json_detail::type_mismatch("an integer", v));
    }
    return std::unexpected("invalid value: integer " + v.dump() + " out of range");
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) return std::unexpected(json_detail::type_mismatch("a number", v));
    return v.get<T>();
  } else {
    static_assert(sizeof(T) == 0, "unsupported member type");
  }
}

// Member readers of an object (an absent object member is looked up in `object`).
template <class T>
std::expected<T, std::string> required(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
  auto v = json_as<T>(*it);
  if (!v) return std::unexpected(v.error() + " for field `" + std::string(key) + "`");
  return v;
}

template <class T>
std::expected<std::optional<T>, std::string> optional(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  auto v = json_as<T>(*it);
  if (!v) return std::unexpected(v.error() + " for field `" + std::string(key) + "`");
  return std::optional<T>(std::move(*v));
}

template <class T>
std::expected<T, std::string> defaulted(const Json& object, std::string_view key, T fallback) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  auto v = json_as<T>(*it);
  if (!v) return std::unexpected(v.error() + " for field `" + std::string(key) + "`");
  return v;
}

}  // namespace orvelle
