// The configuration-file path rule on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modpack/config_path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvelle::ConfigFile config{std::string(reinterpret_cast<const char*>(data), size), "", false};
  (void)orvelle::is_allowed_config_path(config);
  return 0;
}
