#include "updater/updater_commands.hpp"

namespace orvelle {

void register_updater_commands(CommandTable&) {}

}  // namespace orvelle
