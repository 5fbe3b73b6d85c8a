#include "admin/admin_commands.hpp"

namespace orvelle {

void register_admin_commands(CommandTable&) {}

}  // namespace orvelle
