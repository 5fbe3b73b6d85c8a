// What the play panel shows: whether the installed game matches the community's modpack.
#pragma once
#include "core/app_context.hpp"
#include "core/command_table.hpp"

namespace orvelle {

Result<Json> get_game_status(AppContext& ctx);

void register_game_status_commands(CommandTable& table);

}  // namespace orvelle
