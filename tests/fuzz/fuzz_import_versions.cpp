// Profile names of other launchers read as dotted versions.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/other_launchers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = orvelle::parse_dotted_version(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parts && parts->empty()) __builtin_trap();
  return 0;
}
