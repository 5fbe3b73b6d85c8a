// Names that become paths: their components, and the characters none of them may hold.
#pragma once
#include <string_view>
#include <vector>

namespace orvelle {

// The "/"-separated components of a path, empty ones left out.
std::vector<std::string_view> path_components(std::string_view path);

// Whether the bytes hold a control character: C0 (NUL included), DEL, or C1 in its UTF-8
// form. No name from outside that becomes a path may hold one.
bool has_control_character(std::string_view bytes);

}  // namespace orvelle
