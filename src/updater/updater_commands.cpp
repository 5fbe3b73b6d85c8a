/*
 * Fills the command table with the updater's commands, each a small lambda that ignores the JSON
 * argument and passes the context on. The async entries turn their function's result into an
 * answer through answer_of, while the sync ones return theirs directly.
 */
#include "updater/updater_commands.hpp"

#include "updater/installation.hpp"
#include "updater/installer.hpp"
#include "updater/update_check.hpp"

namespace orvelle {

void register_updater_commands(CommandTable& table) {
  table["check_launcher_update"] = {CommandMode::async,
                                    [](AppContext& c, const Json&) { return answer_of(check_launcher_update(c)); }};
  table["install_launcher_update"] = {CommandMode::async,
                                      [](AppContext& c, const Json&) { return answer_of(install_launcher_update(c)); }};
  table["open_launcher_installer"] = {CommandMode::async,
                                      [](AppContext& c, const Json&) { return answer_of(open_launcher_installer(c)); }};
  // The stated return type makes the lambda convert the value to an Answer itself.
  table["last_update_failure"] = {CommandMode::sync,
                                  [](AppContext& c, const Json&) -> Answer { return last_update_failure(c); }};
  table["dismiss_update_failure"] = {CommandMode::sync,
                                     [](AppContext& c, const Json&) -> Answer { return dismiss_update_failure(c); }};
}

}  // namespace orvelle
