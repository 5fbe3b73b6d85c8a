// Modrinth's version-file answers, and the rule every file name from there must pass before
// a jar is written under it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modpack/modrinth.hpp"
#include "modpack/personal_mods.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto map = orvelle::parse_version_map(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!map) return 0;
  for (const auto& [digest, version] : *map) {
    (void)orvelle::latest_version_of(version).dump();
    for (const auto& file : version.files) {
      if (!orvelle::is_valid_mod_file_name(file.filename)) continue;
      for (unsigned char c : file.filename)
        if (c < 0x20 || c == 0x7f || c == '/') std::abort();
    }
  }
  return 0;
}
