/*
 * Accepts or refuses a mod configuration file by its path, its extension and the size of its
 * content. The path is cut at each slash and every component must pass the same character test,
 * which leaves no way to climb to a parent folder. The last component is then lower-cased and
 * compared with the extension list and the one excluded name.
 */
#include "modpack/config_path.hpp"

#include <array>
#include <string>
#include <string_view>

#include "modpack/ascii.hpp"

namespace orvelle {
namespace {

constexpr std::array<std::string_view, 10> kAllowedExtensions = {
    "json", "json5", "toml", "properties", "txt", "cfg", "conf", "ini", "yml", "yaml"};
constexpr std::string_view kExcludedName = "fabric_loader_dependencies.json";

bool is_plain_component(std::string_view component) {
  // Refusing an empty component also refuses an empty path, a leading or trailing slash and a
  // doubled one.
  if (component.empty() || component == "." || component == "..") return false;
  for (char c : component) {
    if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace

bool is_allowed_config_path(const ConfigFile& config) {
  std::string_view path = config.path;
  if (path.size() > kMaxConfigPathBytes) return false;
  std::string_view last;
  for (std::size_t start = 0;;) {
    std::size_t slash = path.find('/', start);
    std::string_view component = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!is_plain_component(component)) return false;
    last = component;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string name = ascii_lower(last);
  // The last dot decides: "a.json.exe" is refused as exe, while "Mod.TOML" passes.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string_view extension = std::string_view(name).substr(dot + 1);
  bool known = false;
  for (auto allowed : kAllowedExtensions) known = known || extension == allowed;
  if (!known || name == kExcludedName) return false;
  return config.content.size() <= kMaxConfigContentBytes;
}

}  // namespace orvelle
