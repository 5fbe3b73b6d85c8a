// The play button and the install button: one guarded operation each, from the
// preparation to the running game left to its watcher.
#pragma once
#include "core/app_context.hpp"
#include "core/command_table.hpp"
#include "game/argument_file.hpp"
#include "game/game_process.hpp"
#include "game/preparation.hpp"

namespace orvelle {

inline constexpr std::string_view kGameUpToDate = "Le jeu est à jour.";
inline constexpr std::string_view kGameStarted = "Minecraft est lancé.";
inline constexpr std::string_view kStartingLabel = "Démarrage du jeu";

Status install_game(AppContext& ctx, const MinecraftProfile& profile);
Status launch_game(AppContext& ctx, const MinecraftProfile& profile);

// Waits for the game's end, removes its argument file, reports the end (crash culprits first)
// and gives the phase back.
void watch_game(AppContext& ctx, StartedGame game, std::optional<ArgumentFile> argument_file, bool personal_mods_passed,
                bool minimize_while_playing);

void register_launch_commands(CommandTable& table);

}  // namespace orvelle
