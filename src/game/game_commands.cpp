/*
 * Fills the caller's command table by handing it to each of the game's four command groups in
 * turn.
 */
#include "game/game_commands.hpp"

#include "game/game_status.hpp"
#include "game/launch.hpp"
#include "game/other_launchers.hpp"
#include "game/settings_import.hpp"

namespace orvelle {

void register_game_commands(CommandTable& table) {
  register_launch_commands(table);
  register_game_status_commands(table);
  register_other_launcher_commands(table);
  register_settings_import_commands(table);
}

}  // namespace orvelle
