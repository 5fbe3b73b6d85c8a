#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace orvelle {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

std::expected<std::string, std::error_code> read_file_prefix(const std::filesystem::path& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  // Whole chunks are asked for (some kernel files refuse other sizes); what passes the limit
  // is dropped. Room for the size announced and one chunk, so a large file is never copied
  // into a grown buffer.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::string bytes;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && status.st_size > 0)
    bytes.reserve(std::min(static_cast<std::size_t>(status.st_size), limit) + kChunk);
  while (bytes.size() < limit) {
    std::size_t at = bytes.size();
    bytes.resize(at + kChunk);
    ssize_t n = ::read(fd, bytes.data() + at, kChunk);
    if (n < 0 && errno == EINTR) n = 0;
    else if (n < 0) {
      std::error_code error(errno, std::system_category());
      ::close(fd);
      return std::unexpected(error);
    } else if (n == 0) {
      bytes.resize(at);
      break;
    }
    bytes.resize(at + std::min(static_cast<std::size_t>(n), limit - at));
  }
  ::close(fd);
  return bytes;
}

}  // namespace orvelle
