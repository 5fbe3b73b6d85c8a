// join_game_path and maven_path on any bytes: an accepted path never leaves its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/game_paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelle;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto joined = join_game_path("/g", text)) {
    auto normal = joined->lexically_normal().string();
    if (!(normal == "/g" || normal == "/g/" || normal.starts_with("/g/"))) std::abort();
  }
  if (auto maven = maven_path(text)) {
    if (maven->path.empty() || maven->file_name.empty()) std::abort();
  }
  return 0;
}
