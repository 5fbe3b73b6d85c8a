// The personal-mod list with the problems foreseeable against the modpack of the
// player's channel.
#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "modpack/modpack.hpp"
#include "modpack/personal_mods.hpp"

namespace orvelle {

struct AppContext;

inline constexpr std::string_view kMinecraftVersionIssue = "Prévu pour Minecraft {}, le modpack est en {}.";
inline constexpr std::string_view kMissingModsIssue = "Nécessite {}, absent du modpack et de vos mods.";

// The modpack of the player's channel: settings, game folder, session, fetch.
Result<Modpack> lookup_modpack(AppContext& ctx);

// The listed mods with their issues, given the modpack (none: no issue at all).
std::vector<PersonalMod> personal_mods_with_issues(const std::filesystem::path& folder, const Modpack* modpack);

// Never fails: without a modpack the list comes without issues.
std::vector<PersonalMod> check_personal_mod_compat(AppContext& ctx, const std::filesystem::path& folder);

}  // namespace orvelle
