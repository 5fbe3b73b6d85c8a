// The modpack draft's staff commands: view, audiences, update channels, removal,
// mod updates, Minecraft versions and the draft's settings.
#pragma once
#include "core/command_table.hpp"

namespace orvelle {

void register_modpack_admin_commands(CommandTable& table);

}  // namespace orvelle
