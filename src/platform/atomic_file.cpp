#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace orvelle {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A new file beside the target that no other writer uses: two writers at once never write
// into the same temporary file, and an existing name (a link included) is never opened.
int open_temporary(const std::filesystem::path& target, unsigned mode, std::filesystem::path& tmp) {
  static std::atomic<unsigned long> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = target;
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::error_code finish_temporary_file(int fd, const std::filesystem::path& temporary,
                                      const std::filesystem::path& target, std::error_code failed) {
  std::error_code ec = failed;
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec && ::rename(temporary.c_str(), target.c_str()) != 0) ec = last_error();
  if (ec) {
    ::unlink(temporary.c_str());
    return ec;
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::error_code replace_file_atomically(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
  std::filesystem::path tmp;
  int fd = open_temporary(target, mode, tmp);
  if (fd < 0) return last_error();
  return finish_temporary_file(fd, tmp, target, write_all(fd, bytes));
}

}  // namespace orvelle
