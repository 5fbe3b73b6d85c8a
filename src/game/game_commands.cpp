#include "game/game_commands.hpp"

namespace orvelle {

void register_game_commands(CommandTable&) {}

}  // namespace orvelle
