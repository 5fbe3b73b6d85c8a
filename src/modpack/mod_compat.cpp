/*
 * Lists the personal mods and gives each enabled one the issues its metadata foretells: a
 * Minecraft version it does not accept, or required ids that nothing supplies. Ids are gathered
 * from the modpack and from all enabled mods before any mod is judged, so mods can satisfy one
 * another whatever their order. check_personal_mod_compat looks the modpack up first and passes
 * null when that fails.
 */
#include "modpack/mod_compat.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "core/app_context.hpp"
#include "core/settings.hpp"
#include "modpack/mod_metadata.hpp"

namespace orvelle {
namespace {

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  return fmt::format("{}", fmt::join(texts, separator));
}

}  // namespace

// The game folder is settled before the session is asked for, and the first step to fail returns
// its error without fetching anything.
Result<Modpack> lookup_modpack(AppContext& ctx) {
  Settings settings = load_settings(ctx.folders);
  auto dir = game_dir(ctx.folders, settings);
  if (!dir) return std::unexpected(dir.error());
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  return fetch_modpack(ctx.config.api_base_url, *token, *dir, settings.betaChannel);
}

std::vector<PersonalMod> personal_mods_with_issues(const std::filesystem::path& folder, const Modpack* modpack) {
  std::vector<PersonalMod> mods = list_mod_jars(folder);
  if (modpack == nullptr) return mods;

  std::vector<ModInfo> infos;
  infos.reserve(mods.size());
  // infos matches mods index for index. A disabled mod keeps its place with an empty ModInfo, so
  // its jar is not opened and it supplies no id to the others.
  for (const auto& mod : mods) infos.push_back(mod.enabled ? read_fabric_mod_info(personal_mod_path(folder, mod)) : ModInfo{});

  std::set<std::string, std::less<>> available;
  for (const auto& mod : modpack->mods) available.insert(mod.id);
  for (const auto& info : infos) {
    if (info.id) available.insert(*info.id);
    available.insert(info.provides.begin(), info.provides.end());
  }

  auto modpack_version = parse_version_numbers(modpack->minecraftVersion);
  for (std::size_t i = 0; i < mods.size(); ++i) {
    if (!mods[i].enabled) continue;
    const ModInfo& info = infos[i];
    // Only a definite not_met is reported: a requirement or modpack version that cannot be read
    // raises no issue.
    if (info.minecraft && modpack_version &&
        version_requirement_met(*info.minecraft, *modpack_version) == RequirementAnswer::not_met)
      mods[i].issues.push_back(fmt::format(fmt::runtime(kMinecraftVersionIssue), joined(*info.minecraft, " ou "),
                                           modpack->minecraftVersion));
    auto missing = missing_required_mods(info.requires_, available);
    if (!missing.empty()) {
      std::sort(missing.begin(), missing.end());
      mods[i].issues.push_back(fmt::format(fmt::runtime(kMissingModsIssue), joined(missing, ", ")));
    }
  }
  return mods;
}

std::vector<PersonalMod> check_personal_mod_compat(AppContext& ctx, const std::filesystem::path& folder) {
  auto modpack = lookup_modpack(ctx);
  return personal_mods_with_issues(folder, modpack ? &*modpack : nullptr);
}

}  // namespace orvelle
