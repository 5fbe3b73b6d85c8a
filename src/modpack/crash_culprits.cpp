#include "modpack/crash_culprits.hpp"

#include <array>

#include "modpack/ascii.hpp"
#include "modpack/mod_metadata.hpp"
#include "modpack/personal_mods.hpp"

namespace orvelle {
namespace {

constexpr std::array<std::string_view, 7> kCrashKeywords = {"caused by", "exception", "error",       "crashed",
                                                            "mixin",     "incompatible", "mod '"};

}  // namespace

bool is_crash_line(std::string_view line) {
  std::string lower = ascii_lower(line);
  for (auto keyword : kCrashKeywords)
    if (lower.find(keyword) != std::string::npos) return true;
  return false;
}

std::vector<CrashedMod> find_crash_culprits(const std::filesystem::path& folder, std::string_view crash_text) {
  std::string matched;
  bool first = true;
  for (std::size_t start = 0; start < crash_text.size();) {
    std::size_t end = crash_text.find('\n', start);
    std::string_view line = crash_text.substr(start, end == std::string_view::npos ? end : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (is_crash_line(line)) {
      if (!first) matched.push_back('\n');
      matched.append(line);
      first = false;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  matched = ascii_lower(matched);

  std::vector<CrashedMod> cited;
  for (const auto& mod : list_mod_jars(folder)) {
    if (!mod.enabled) continue;
    auto info = read_fabric_mod_info(folder / mod.file);
    if (!info.id) continue;
    std::string id = ascii_lower(*info.id);
    if (id.size() < kMinCitedIdBytes) continue;
    if (matched.find(id) != std::string::npos) cited.push_back(CrashedMod{mod.name, mod.file});
  }
  return cited;
}

Json crashed_mods_json(const std::vector<CrashedMod>& mods) {
  Json out = Json::array();
  for (const auto& mod : mods) out.push_back(Json{{"file", mod.file}, {"name", mod.name}});
  return out;
}

}  // namespace orvelle
