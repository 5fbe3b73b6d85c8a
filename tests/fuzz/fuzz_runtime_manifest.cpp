// A Java runtime manifest and the runtime catalogue on any bytes, with the runtime's work
// list and the catalogue lookup.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "install/java_runtime.hpp"
#include "install/work_lists.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelle;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto catalogue = decode_runtime_catalogue(text))
    (void)select_runtime(*catalogue, "java-runtime-delta", linux_host_profile());
  auto manifest = decode_runtime_manifest(text);
  if (!manifest) return 0;
  VersionJson version;
  version.id = "v";
  version.client = FileRef{};
  (void)build_game_work_lists("/g", version, VersionJson{}, AssetIndex{}, RuntimeSource{"/g/runtime/r", &*manifest},
                              "https://a");
  return 0;
}
