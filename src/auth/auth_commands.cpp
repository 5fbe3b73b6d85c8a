/*
 * Fills the command table with the sign-in commands: login and cancel_login here, the others
 * through the account and restore registrations.
 */
#include "auth/auth_commands.hpp"

#include "auth/accounts.hpp"
#include "auth/flow.hpp"
#include "auth/restore.hpp"
#include "core/app_context.hpp"

namespace orvelle {

void register_auth_commands(CommandTable& table) {
  // Asynchronous because login blocks until the browser returns or the wait ends; cancel_login is
  // synchronous and only sets the flag that wait polls.
  table["login"] = {CommandMode::async, [](AppContext& ctx, const Json&) -> Answer {
                      auto account = login(ctx);
                      if (!account) return std::unexpected(command_error_json(account.error()));
                      return account_summary_json(*account);
                    }};
  table["cancel_login"] = {CommandMode::sync, [](AppContext& ctx, const Json&) -> Answer {
                             cancel_login(ctx);
                             return Json(nullptr);
                           }};
  register_account_commands(table);
  register_restore_commands(table);
}

}  // namespace orvelle
