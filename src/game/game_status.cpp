/*
 * Compares the revision recorded in the game folder with the modpack's and answers with one JSON
 * object. A missing session or game folder is an error, whereas a failed modpack fetch is a normal
 * answer, "unavailable" with its message. Both kinds of answer start from status_json, so the page
 * finds the same keys in each.
 */
#include "game/game_status.hpp"

#include "core/settings.hpp"
#include "core/text.hpp"
#include "game/game_state.hpp"
#include "install/install.hpp"
#include "modpack/modpack.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The six detail keys start as null and the caller overwrites those it knows; "message" keeps its
// null unless the modpack could not be fetched.
Json status_json(std::string_view install, GamePhase phase) {
  Json status = Json::object();
  status["install"] = std::string(install);
  serialize_phase_entry(status, phase);
  for (const char* key : {"minecraftVersion", "revision", "installedRevision", "version", "installedVersion", "message"})
    status[key] = nullptr;
  return status;
}

}  // namespace

namespace {

// Any problem with the record (missing, unreadable, damaged) reads as no installation.
std::optional<Installed> read_installed_record(const std::filesystem::path& game_folder) {
  auto text = read_whole_file(installed_path(game_folder));
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto installed = parse_installed(*text);
  if (!installed) return std::nullopt;
  return *installed;
}

}  // namespace

Result<Json> get_game_status(AppContext& ctx) {
  // Read before the fetch, so the answer carries the phase as it was when the request began.
  GamePhase phase = current_phase(ctx.runtime);
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  Settings settings = load_settings(ctx.folders);
  auto folder = game_dir(ctx.folders, settings);
  if (!folder) return std::unexpected(folder.error());

  auto modpack = fetch_modpack(ctx.config.api_base_url, *token, *folder, settings.betaChannel);
  if (!modpack) {
    Json status = status_json("unavailable", phase);
    status["message"] = modpack.error().message;
    return status;
  }
  auto installed = read_installed_record(*folder);
  // Equality is the whole test: a modpack put back to an earlier revision also reads as
  // "update_available".
  std::string_view state = !installed                                ? "not_installed"
                           : installed->revision == modpack->revision ? "ready"
                                                                      : "update_available";
  Json status = status_json(state, phase);
  status["minecraftVersion"] = modpack->minecraftVersion;
  status["revision"] = modpack->revision;
  if (installed) status["installedRevision"] = installed->revision;
  status["version"] = optional_text(modpack->version);
  // Null covers two cases here: no installation record, or a record that names no version.
  if (installed) status["installedVersion"] = optional_text(installed->version);
  return status;
}

void register_game_status_commands(CommandTable& table) {
  table["get_game_status"] = {CommandMode::async,
                              [](AppContext& ctx, const Json&) { return answer_of(get_game_status(ctx)); }};
}

}  // namespace orvelle
