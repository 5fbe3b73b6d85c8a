// Everything brought up to date before an install or a launch: settings, game folder, a
// renewed session, the modpack and the installed game.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.hpp"
#include "core/settings.hpp"
#include "install/install.hpp"
#include "install/progress.hpp"

namespace orvelle {

struct MinecraftProfile {
  std::string uuid;
  std::string username;
};

// "profile": {uuid, username} (other keys ignored) or [uuid, username]; anything else is
// the shell's own argument refusal.
std::expected<MinecraftProfile, Json> read_profile_arg(std::string_view command, const Json& args);

struct PreparedGame {
  InstalledGame plan;
  Settings settings;
  std::string uuid;
  std::string username;
  std::string access_token;
  std::shared_ptr<ProgressReporter> progress;
  std::vector<std::string> mod_ids;  // the modpack's mods, in its order
};

Result<PreparedGame> prepare_game(AppContext& ctx, const MinecraftProfile& profile);

}  // namespace orvelle
