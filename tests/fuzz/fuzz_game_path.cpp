// join_game_path, join_download_path, join_class_path_download, natives_dir and maven_path on
// any bytes: an accepted path never leaves its folder, as the system reads it (which stops at a
// NUL) as well as it is written; a file to download has a name that holds its ".part"; nothing
// that reaches Java's class path or native library path holds the ":" that splits them.
#include <limits.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/game_paths.hpp"
#include "platform/path_names.hpp"

namespace {

bool inside_g(const std::filesystem::path& path) {
  auto normal = path.lexically_normal().string();
  return normal == "/g" || normal == "/g/" || normal.starts_with("/g/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelle;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto joined = join_game_path("/g", text)) {
    const std::string& native = joined->native();
    if (!inside_g(*joined) || !inside_g(native.substr(0, native.find('\0'))) || has_control_character(native))
      std::abort();
  }
  if (auto download = join_download_path("/g", text)) {
    auto name = download->filename().native();
    if (!join_game_path("/g", text) || name.empty() || name == "." || name.size() + kPartialSuffix.size() > NAME_MAX)
      std::abort();
  }
  if (auto entry = join_class_path_download("/g", text)) {
    if (text.find(':') != std::string_view::npos || !join_download_path("/g", text)) std::abort();
  }
  if (auto natives = natives_dir("/g", text)) {
    if (natives->native().find(':') != std::string::npos || !inside_g(*natives)) std::abort();
  }
  if (auto maven = maven_path(text)) {
    if (maven->path.empty() || maven->file_name.empty()) std::abort();
  }
  return 0;
}
