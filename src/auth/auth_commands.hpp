#pragma once
#include "core/command_table.hpp"

namespace orvelle {

// login, cancel_login, logout, list_accounts, remove_account, switch_account, restore_session.
void register_auth_commands(CommandTable& table);

}  // namespace orvelle
