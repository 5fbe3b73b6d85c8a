// The game's Java command line: memory options, the player's JVM options, the community's
// system properties, the version's argument templates filled in, the main class and the
// game arguments.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/servers.hpp"

namespace orvelle {

using Placeholders = std::map<std::string, std::string, std::less<>>;

// "${name}" replaced by its value (an unknown name by nothing); "${" without "}" kept.
std::string substitute_placeholders(std::string_view text, const Placeholders& table);

// Split like a simple shell: Unicode white space separates outside double quotes; a quote
// toggles quoting, is dropped, and starts an argument ("" alone is one empty argument).
std::vector<std::string> split_jvm_args(std::string_view text);

// "-Dorvelle.servers=id=address,…" and "-Dorvelle.servers.names=…" (names percent-encoded);
// nothing for an empty list.
std::vector<std::string> server_properties(const std::vector<Server>& servers);

// Removes every "--option" immediately followed by an empty argument, with that argument.
// `mark`, an index into the arguments, comes back as the count of those kept before it: where
// that argument, or the next one kept when it went, now stands.
std::vector<std::string> drop_empty_options(std::vector<std::string> arguments, std::size_t* mark = nullptr);

}  // namespace orvelle
