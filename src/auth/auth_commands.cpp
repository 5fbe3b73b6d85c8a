#include "auth/auth_commands.hpp"

#include "auth/accounts.hpp"
#include "core/app_context.hpp"

namespace orvelle {

void register_auth_commands(CommandTable& table) {
  table["cancel_login"] = {CommandMode::sync, [](AppContext& ctx, const Json&) -> Answer {
                             ctx.loginCancel->exchange(true);
                             return Json(nullptr);
                           }};
  register_account_commands(table);
}

}  // namespace orvelle
