// A version document (or Fabric profile) on any bytes: decoding, then what the install
// does with a decoded one: rules on both host profiles, argument lists, work lists (whose
// class path holds no ":").
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "install/rules.hpp"
#include "install/work_lists.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelle;
  auto version = decode_version_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!version) return 0;
  for (const HostProfile& host : {linux_host_profile(), macos_host_profile()})
    for (const Library& library : version->libraries)
      if (library.rules) (void)rules_allow(*library.rules, {{"has_custom_resolution", true}}, host);
  (void)combine_arguments(*version, *version);
  if (!version->client) return 0;
  // Nothing from the document splits the class path into entries of its choosing.
  if (auto lists = build_game_work_lists("/g", *version, *version, AssetIndex{}, std::nullopt, "https://a"))
    for (const auto& entry : lists->class_path)
      if (entry.native().find(':') != std::string::npos) std::abort();
  return 0;
}
