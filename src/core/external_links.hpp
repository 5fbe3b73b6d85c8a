#pragma once
#include <string>

#include "core/command_error.hpp"
#include "core/command_table.hpp"

namespace orvelle {

class Opener;

// Opens http(s) addresses in the browser; refuses everything else.
Status open_external(Opener& opener, const std::string& url);
void register_external_link_commands(CommandTable& table);

}  // namespace orvelle
