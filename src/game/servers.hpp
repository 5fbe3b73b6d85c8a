// The community's server list, handed to the game at each launch; the last list received
// is kept in cache/servers.json so that a launch without the API still gets it.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth_config.hpp"

namespace orvelle {

struct Server {
  std::string id;
  std::string name;
  std::string address;
  bool operator==(const Server&) const = default;
};

// id: 1–16 letters a–z; address: 1–260 ASCII letters, digits, ".", "-", ":".
bool is_valid_server(const Server& server);

// The text of an answer or of the cache: a {"servers": [...]} document; the valid entries
// in order, none when the text does not decode.
std::vector<Server> parse_servers(std::string_view text);

// GET {api}/servers; the answer (when received whole) replaces the cache before it is
// decoded, otherwise the cache is read. Never fails: at worst the list is empty.
std::vector<Server> fetch_servers(const std::filesystem::path& game_folder, const AuthConfig& config,
                                  const std::string& access_token);

}  // namespace orvelle
