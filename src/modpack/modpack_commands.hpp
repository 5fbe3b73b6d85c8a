/*
 * Declares the one call that adds the modpack commands to a table.
 */
#pragma once
#include "core/command_table.hpp"

namespace orvelle {

void register_modpack_commands(CommandTable& table);

}  // namespace orvelle
