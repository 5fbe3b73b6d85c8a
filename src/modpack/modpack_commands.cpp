#include "modpack/modpack_commands.hpp"

namespace orvelle {

void register_modpack_commands(CommandTable&) {}

}  // namespace orvelle
