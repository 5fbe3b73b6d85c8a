// Every command this build serves; each feature registers its own.
#include "app/dispatcher.hpp"
#include "admin/admin_commands.hpp"
#include "auth/auth_commands.hpp"
#include "community/community_commands.hpp"
#include "core/external_links.hpp"
#include "core/log_commands.hpp"
#include "core/settings.hpp"
#include "game/game_commands.hpp"
#include "modpack/modpack_commands.hpp"
#include "updater/updater_commands.hpp"

namespace orvelle {

// The features fill one table in turn. The admin ones assign to table[name], so a name registered
// again later would silently replace the earlier body. The Dispatcher then exposes the table only
// as const, so registration has to be finished here.
CommandTable build_command_table() {
  CommandTable table;
  register_settings_commands(table);
  register_log_commands(table);
  register_external_link_commands(table);
  register_auth_commands(table);
  register_modpack_commands(table);
  register_game_commands(table);
  register_community_commands(table);
  register_admin_commands(table);
  register_updater_commands(table);
  return table;
}

}  // namespace orvelle
