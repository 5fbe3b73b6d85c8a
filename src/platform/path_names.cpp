/*
 * Both functions scan the caller's bytes once from left to right; the components returned are
 * views into that text and must not outlive it.
 */
#include "platform/path_names.hpp"

namespace orvelle {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool has_control_character(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // C1 is C2 80 to C2 9F: 9F & E0 gives 80, while A0 gives A0 and passes.
    if (c == 0xC2 && i + 1 < bytes.size() && (static_cast<unsigned char>(bytes[i + 1]) & 0xE0) == 0x80) return true;
  }
  return false;
}

}  // namespace orvelle
