/*
 * Declares the one call that adds the admin commands to a table.
 */
#pragma once
#include "core/command_table.hpp"

namespace orvelle {

void register_admin_commands(CommandTable& table);

}  // namespace orvelle
