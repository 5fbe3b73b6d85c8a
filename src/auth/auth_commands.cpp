#include "auth/auth_commands.hpp"

#include "auth/accounts.hpp"

namespace orvelle {

void register_auth_commands(CommandTable& table) { register_account_commands(table); }

}  // namespace orvelle
