// The scan as the commands run it: the modpack's Minecraft version picks the Lunar Client
// profile, the walk runs, and one line tells what was found.
#include "core/launcher_log.hpp"
#include "core/settings.hpp"
#include "game/other_launchers.hpp"
#include "modpack/modpack.hpp"

namespace orvelle {
namespace {

// Needs the game folder, the session and the modpack, in that order. A failure of one gives no
// version instead of an error, so the scan still runs for a player who is signed out or offline.
std::optional<std::string> import_target_version(AppContext& ctx) {
  Settings settings = load_settings(ctx.folders);
  auto folder = game_dir(ctx.folders, settings);
  if (!folder) return std::nullopt;
  auto token = ctx.session.require_session();
  if (!token) return std::nullopt;
  auto modpack = fetch_modpack(ctx.config.api_base_url, *token, *folder, settings.betaChannel);
  if (!modpack) return std::nullopt;
  return modpack->minecraftVersion;
}

// The source's path is left out of the answer; it appears in the log line alone.
Json source_item(const ImportSource& source) {
  Json item = Json::object();
  item["id"] = source.id;
  item["label"] = source.label;
  item["full"] = source.full;
  return item;
}

}  // namespace

std::vector<ImportSource> scan_import_sources(AppContext& ctx) {
  auto target = import_target_version(ctx);
  auto sources = detect_settings_sources(home_folder(), target);
  if (sources.empty()) {
    log_line(kNoLauncherDetected);
    return sources;
  }
  std::string found;
  // Two sources give "A (/x) ; B (/y)": the separator precedes each one but the first.
  for (const auto& source : sources) {
    if (!found.empty()) found += " ; ";
    found += source.label + " (" + source.path.string() + ")";
  }
  log_line("Reprise des réglages, détecté : " + found + ".");
  return sources;
}

// The answer is an array in the scan's order, empty when no launcher was found; an unknown target
// version is not reported to the page.
void register_other_launcher_commands(CommandTable& table) {
  table["detect_import_sources"] = {CommandMode::async, [](AppContext& ctx, const Json&) -> Answer {
                                      Json items = Json::array();
                                      for (const auto& source : scan_import_sources(ctx)) items.push_back(source_item(source));
                                      return items;
                                    }};
}

}  // namespace orvelle
