/*
 * Declares the function that puts the community commands into a CommandTable.
 */
#pragma once
#include "core/command_table.hpp"

namespace orvelle {

void register_community_commands(CommandTable& table);

}  // namespace orvelle
