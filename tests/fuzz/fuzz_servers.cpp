// The server list as the API or the cache gives it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/servers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto servers = orvelle::parse_servers(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& server : servers)
    if (!orvelle::is_valid_server(server)) __builtin_trap();
  return 0;
}
