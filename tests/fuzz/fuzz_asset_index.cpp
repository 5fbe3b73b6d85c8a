// An asset index on any bytes, and the asset work list built from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "install/work_lists.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelle;
  auto index = decode_asset_index(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!index) return 0;
  VersionJson version;
  version.id = "v";
  version.client = FileRef{};
  (void)build_game_work_lists("/g", version, VersionJson{}, *index, std::nullopt, "https://a");
  return 0;
}
