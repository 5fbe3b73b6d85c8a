#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace orvelle {

std::expected<int, std::error_code> open_regular_file(const std::filesystem::path& path, bool follow_link) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  struct stat status {};
  std::error_code refusal;
  if (::fstat(fd, &status) != 0) refusal = std::error_code(errno, std::system_category());
  else if (!S_ISREG(status.st_mode)) refusal = std::make_error_code(std::errc::invalid_argument);
  // Reads of a regular file never block, but a lease or a mandatory lock would answer EAGAIN.
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) refusal = std::error_code(errno, std::system_category());
  if (refusal) {
    ::close(fd);
    return std::unexpected(refusal);
  }
  return fd;
}

namespace {

std::error_code errno_error() { return std::error_code(errno, std::system_category()); }

// Reads `fd` from its position, `length` bytes at most: a file written on meanwhile (a game's
// output) is read no further than it was when the reading began. With `skip_first_line`, what
// comes before the first line feed is left out.
std::error_code read_fd_in_pieces(int fd, std::uint64_t length, std::size_t piece, bool skip_first_line,
                                  const std::function<void(std::string_view)>& each) {
  std::string buffer(piece, '\0');
  while (length > 0) {
    ssize_t n = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error();
    if (n == 0) return {};
    length -= static_cast<std::uint64_t>(n);
    std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
    if (skip_first_line) {
      auto feed = bytes.find('\n');
      if (feed == std::string_view::npos) continue;
      bytes.remove_prefix(feed + 1);
      skip_first_line = false;
    }
    if (!bytes.empty()) each(bytes);
  }
  return {};
}

}  // namespace

std::error_code read_file_in_pieces(const std::filesystem::path& path, std::size_t piece,
                                    const std::function<void(std::string_view)>& each) {
  return read_last_lines_in_pieces(path, UINT64_MAX, piece, each);
}

std::error_code read_last_lines_in_pieces(const std::filesystem::path& path, std::uint64_t last_bytes,
                                          std::size_t piece, const std::function<void(std::string_view)>& each) {
  auto fd = open_regular_file(path);
  if (!fd) return fd.error();
  struct stat status {};
  std::error_code failed;
  bool cut = false;
  std::uint64_t length = 0;
  if (::fstat(*fd, &status) != 0) failed = errno_error();
  else if (length = static_cast<std::uint64_t>(status.st_size); length > last_bytes) {
    // From the byte before the window: a line feed there makes the window start a line.
    cut = true;
    if (::lseek(*fd, static_cast<off_t>(length - last_bytes - 1), SEEK_SET) < 0) failed = errno_error();
    length = last_bytes + 1;
  }
  if (!failed) failed = read_fd_in_pieces(*fd, length, piece, cut, each);
  ::close(*fd);
  return failed;
}

std::expected<std::string, std::error_code> read_fd_prefix(int fd, std::size_t limit) {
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
    else if (n < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    else if (n == 0) {
      bytes.resize(at);
      break;
    }
    bytes.resize(at + std::min(static_cast<std::size_t>(n), limit - at));
  }
  return bytes;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  auto fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  struct stat status {};
  std::expected<std::string, std::error_code> bytes = std::unexpected(std::error_code{});
  // One byte past the limit: a file that grew after its size was read is caught too.
  if (::fstat(*fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) <= limit)
    bytes = read_fd_prefix(*fd, limit + 1);
  ::close(*fd);
  if (!bytes || bytes->size() > limit) return std::nullopt;
  return std::move(*bytes);
}

std::expected<std::string, std::error_code> read_file_prefix(const std::filesystem::path& path, std::size_t limit) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  auto bytes = read_fd_prefix(*fd, limit);
  ::close(*fd);
  return bytes;
}

}  // namespace orvelle
