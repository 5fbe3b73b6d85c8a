// Every command this build serves; each feature registers its own.
#include "app/dispatcher.hpp"
#include "auth/auth_commands.hpp"
#include "core/external_links.hpp"
#include "core/log_commands.hpp"
#include "core/settings.hpp"

namespace orvelle {

CommandTable build_command_table() {
  CommandTable table;
  register_settings_commands(table);
  register_log_commands(table);
  register_external_link_commands(table);
  register_auth_commands(table);
  return table;
}

}  // namespace orvelle
