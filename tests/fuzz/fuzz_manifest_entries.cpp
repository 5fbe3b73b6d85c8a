/*
 * Runs the manifest entry parser on any bytes; the result is dropped, only crashes count.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/root_copy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvelle::parse_manifest_entries(text);
  return 0;
}
