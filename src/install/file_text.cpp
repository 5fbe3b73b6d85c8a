#include "install/file_text.hpp"

#include <fstream>

namespace orvelle {

std::error_code write_file_in_place(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return ec;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::error_code(errno, std::generic_category());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) return std::error_code(errno ? errno : EIO, std::generic_category());
  return {};
}

}  // namespace orvelle
