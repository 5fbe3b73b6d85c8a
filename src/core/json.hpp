#pragma once
#include <nlohmann/json.hpp>

namespace orvelle {
// Insertion-ordered JSON: records are written with their members in declaration order.
using Json = nlohmann::ordered_json;
}  // namespace orvelle
