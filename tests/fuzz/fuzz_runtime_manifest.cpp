// A Java runtime manifest and the runtime catalogue on any bytes, with the runtime's work
// list and the catalogue lookup: every path made of their names stays in its folder, as the
// system reads it (which stops at a NUL) as well as it is written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/java_runtime.hpp"
#include "install/work_lists.hpp"

namespace {

void require_inside(const std::filesystem::path& path, std::string_view folder) {
  for (const std::string& seen : {path.native(), path.native().substr(0, path.native().find('\0'))}) {
    auto normal = std::filesystem::path(seen).lexically_normal().native();
    if (!(normal == folder || (normal.starts_with(folder) && normal[folder.size()] == '/'))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelle;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto catalogue = decode_runtime_catalogue(text)) {
    (void)select_runtime(*catalogue, "java-runtime-delta", linux_host_profile());
    for (const auto& [platform, components] : *catalogue)
      for (const auto& [component, entries] : components)
        if (auto folder = runtime_dir("/g", component)) require_inside(*folder, "/g/runtime");
  }
  auto manifest = decode_runtime_manifest(text);
  if (!manifest) return 0;
  VersionJson version;
  version.id = "v";
  version.client = FileRef{};
  auto lists = build_game_work_lists("/g", version, VersionJson{}, AssetIndex{}, RuntimeSource{"/g/runtime/r", &*manifest},
                                     "https://a");
  if (lists)
    for (const auto& item : lists->runtime) require_inside(item.path, "/g/runtime/r");
  return 0;
}
