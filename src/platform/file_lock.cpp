/*
 * Takes a flock without waiting and ties it to one descriptor, whose closing releases it. Moving
 * hands the descriptor on and leaves -1 behind, so a single object closes it.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orvelle {

std::expected<FileLock, std::error_code> FileLock::try_acquire(const std::filesystem::path& path) {
  // O_CLOEXEC keeps a program started later from inheriting the descriptor, which would hold the
  // lock after this object is gone.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  int r;
  while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    // Copied before close, which may overwrite errno.
    std::error_code error(errno, std::system_category());
    ::close(fd);
    return std::unexpected(error);
  }
  return FileLock(fd);
}

bool FileLock::is_contention(const std::error_code& error) {
  return error == std::errc::operation_would_block || error == std::errc::resource_unavailable_try_again;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvelle
