/*
 * Declares the call that adds the updater's commands to a table.
 */
#pragma once
#include "core/command_table.hpp"

namespace orvelle {

void register_updater_commands(CommandTable& table);

}  // namespace orvelle
