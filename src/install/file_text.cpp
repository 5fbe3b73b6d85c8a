/*
 * Makes the parent folders first, since the temporary sibling needs one; a failure there leaves
 * the file untouched.
 */
#include "install/file_text.hpp"

#include "platform/atomic_file.hpp"

namespace orvelle {

std::error_code write_game_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return ec;
  return replace_file_atomically(path, bytes);
}

}  // namespace orvelle
