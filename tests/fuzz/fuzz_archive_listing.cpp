#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/archive_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)orvelle::check_archive_listing_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
