/*
 * Declares the single call through which the game's commands join a command table.
 */
#pragma once
#include "core/command_table.hpp"

namespace orvelle {

void register_game_commands(CommandTable& table);

}  // namespace orvelle
