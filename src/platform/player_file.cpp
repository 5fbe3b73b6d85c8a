#include "platform/player_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit when it follows a path
constexpr std::size_t kCopyChunk = std::size_t{256} << 10;

std::error_code from_errno() { return {errno, std::system_category()}; }

// The file a name stands for once every link is followed, relative ones from their own folder;
// a dangling link stands for the file it names.
std::expected<std::filesystem::path, std::error_code> resolved(std::filesystem::path path) {
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    if (hops == kMaxLinks) return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    auto to = std::filesystem::read_symlink(path, ec);
    if (ec) return std::unexpected(ec);
    path = path.parent_path() / to;
  }
}

// Why the file may not be written, if it may not. The system's own answer first, so that a
// volume mounted read-only is told as such. Root may write anything, so the owner's write bit
// is read as well: clearing it is how a player says the file must stay as it is.
std::error_code write_refusal(const std::filesystem::path& file, const struct stat& status) {
  if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) return from_errno();
  if ((status.st_mode & S_IWUSR) == 0) return std::make_error_code(std::errc::permission_denied);
  return {};
}

template <typename Fill>
std::error_code write_player_file(const std::filesystem::path& name, Fill fill, bool follow_link = true) {
  std::error_code ec;
  if (name.has_parent_path()) std::filesystem::create_directories(name.parent_path(), ec);
  if (ec) return ec;
  auto target = follow_link ? resolved(name) : name;
  if (!target) return target.error();
  struct stat status {};
  bool exists = ::lstat(target->c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return from_errno();
  // A link left in place (not followed) is replaced: neither its mode nor its target counts.
  if (exists && S_ISLNK(status.st_mode)) exists = false;
  if (exists) {
    if (auto refusal = write_refusal(*target, status)) return refusal;
  }
  auto temporary = create_temporary_sibling(*target);
  if (!temporary) return temporary.error();
  // The exact bits of the file replaced, which the umask would have narrowed.
  std::error_code failed;
  if (exists && ::fchmod(temporary->fd, status.st_mode & 0777) != 0) failed = from_errno();
  if (!failed) failed = fill(temporary->fd);
  return finish_temporary_file(temporary->fd, temporary->path, *target, failed);
}

std::error_code too_large() { return std::make_error_code(std::errc::file_too_large); }

// Also bounded while copying: the file may grow after it was measured.
std::error_code copy_all(int from, int to, std::optional<std::uintmax_t> max_bytes) {
  std::vector<char> buffer(kCopyChunk);
  std::uintmax_t copied = 0;
  while (true) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return from_errno();
    if (n == 0) return {};
    copied += static_cast<std::uintmax_t>(n);
    if (max_bytes && copied > *max_bytes) return too_large();
    if (auto error = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return error;
  }
}

}  // namespace

std::error_code replace_player_file(const std::filesystem::path& name, std::string_view bytes, bool follow_link) {
  return write_player_file(name, [&](int fd) { return write_all(fd, bytes); }, follow_link);
}

std::error_code replace_own_file(const std::filesystem::path& name, std::string_view bytes) {
  std::error_code ec;
  if (name.has_parent_path()) std::filesystem::create_directories(name.parent_path(), ec);
  if (ec) return ec;
  return replace_file_atomically(name, bytes);
}

std::error_code copy_into_player_file(const std::filesystem::path& source, const std::filesystem::path& name,
                                      CopySource accepted) {
  auto from = open_regular_file(source, accepted.follow_link);
  if (!from) return from.error();
  struct stat status {};
  std::error_code error;
  if (::fstat(*from, &status) != 0) error = from_errno();
  else if (accepted.max_bytes && static_cast<std::uintmax_t>(status.st_size) > *accepted.max_bytes) error = too_large();
  if (!error) error = write_player_file(name, [&](int fd) { return copy_all(*from, fd, accepted.max_bytes); });
  ::close(*from);
  return error;
}

}  // namespace orvelle
