#include "community/community_commands.hpp"

namespace orvelle {

void register_community_commands(CommandTable&) {}

}  // namespace orvelle
