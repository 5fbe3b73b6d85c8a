/*
 * Runs the update answer parser on any bytes, with 1.0.0 as its other argument.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/update_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)orvelle::parse_update_answer(std::string_view(reinterpret_cast<const char*>(data), size), "1.0.0");
  return 0;
}
