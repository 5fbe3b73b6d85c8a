#include "install/file_text.hpp"

#include <fstream>
#include <sstream>

namespace orvelle {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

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
