// Reads one outside JSON document into a tree with the install's rules: nothing after the
// value, no NUL byte, bounded nesting, a key given twice refused in a record but the later
// one kept in a map (asset objects, runtime files, the catalogue's levels, features).
#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvelle {

// Where an object sits: the keys leading to it, "[]" for a list element.
using DocumentPath = std::vector<std::string>;
using IsMap = std::function<bool(const DocumentPath&)>;

std::expected<nlohmann::json, std::string> read_document(std::string_view text, const IsMap& is_map);

}  // namespace orvelle
