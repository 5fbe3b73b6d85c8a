// A Minecraft version requirement against a modpack version: "requirement\nversion".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "modpack/mod_metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string requirement(input.substr(0, newline));
  // With no newline the search gives npos: the requirement is then the whole input, and the
  // version falls back to 1.21.1. A newline at the end gives an empty version instead.
  std::string_view version = newline == std::string_view::npos ? "1.21.1" : input.substr(newline + 1);
  auto parsed = orvelle::parse_version_numbers(version);
  if (parsed) (void)orvelle::version_requirement_met({requirement}, *parsed);
  return 0;
}
