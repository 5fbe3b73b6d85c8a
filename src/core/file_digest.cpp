#include "core/file_digest.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/encoding.hpp"
#include "platform/file_read.hpp"

namespace orvelle {

std::expected<std::string, std::error_code> file_digest_hex(const std::filesystem::path& path, DigestKind kind) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  Digest digest(kind);
  std::string buffer(std::size_t{64} << 10, '\0');
  std::error_code failed;
  while (true) {
    ssize_t n = ::read(*fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = std::error_code(errno, std::system_category());
    if (n <= 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(*fd);
  if (failed) return std::unexpected(failed);
  return hex_encode(digest.finish());
}

}  // namespace orvelle
