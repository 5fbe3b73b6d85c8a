/*
 * Fills the given command table with the personal mod commands first, then the Modrinth ones.
 */
#include "modpack/modpack_commands.hpp"

#include "modpack/modrinth.hpp"
#include "modpack/personal_mods.hpp"

namespace orvelle {

void register_modpack_commands(CommandTable& table) {
  register_personal_mods_commands(table);
  register_modrinth_commands(table);
}

}  // namespace orvelle
