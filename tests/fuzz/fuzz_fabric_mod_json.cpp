// fabric.mod.json inside a jar: the zip reader's limits and the metadata reader, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modpack/mod_metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)orvelle::read_fabric_mod_info_from_bytes(bytes);
  (void)orvelle::parse_fabric_mod_json(bytes);
  return 0;
}
