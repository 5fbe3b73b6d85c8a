/*
 * Declares the log query and the function that registers the log commands.
 */
#pragma once
#include "core/command_table.hpp"
#include "core/json.hpp"
#include "platform/folders.hpp"

namespace orvelle {

Json get_game_logs(const AppFolders& folders);
void register_log_commands(CommandTable& table);

}  // namespace orvelle
