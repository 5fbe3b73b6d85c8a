#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace orvelle {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
// Set on a temporary by its writer once it holds the temporary's lock, taken off before the
// rename: a file of the temporary form without it was never left by a writer.
constexpr const char* kWriterMark = "user.orvelle.temporary";

std::error_code last_error() { return {errno, std::system_category()}; }

#ifdef ORVELLE_TEST_HOOKS
std::function<void(std::string_view)>& hook() {
  static std::function<void(std::string_view)> installed;
  return installed;
}
#endif

void moment([[maybe_unused]] std::string_view name) {
#ifdef ORVELLE_TEST_HOOKS
  if (hook()) hook()(name);
#endif
}

std::string temporary_prefix(const std::filesystem::path& target) {
  return target.filename().string() + std::string(kTemporaryMark);
}

// A decimal number as this writer prints one: digits only, no sign, no leading zero.
bool is_printed_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "<pid>-<n>" as the writer prints them.
bool is_temporary_suffix(std::string_view suffix) {
  auto dash = suffix.find('-');
  return dash != std::string_view::npos && is_printed_number(suffix.substr(0, dash)) &&
         is_printed_number(suffix.substr(dash + 1));
}

int lock_now(int fd) {
  int r;
  while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return r;
}

bool has_writer_mark(int fd) {
  bool marked = ::fgetxattr(fd, kWriterMark, nullptr, 0) >= 0;
  moment("sweep");
  return marked;
}

// Removes `name` in `folder` when it is a temporary that its writer left when it died: a
// regular file carrying the writer's mark whose lock no live writer holds, wherever that
// writer runs (another pid namespace, another machine sharing the folder). Anything else of
// that name stays: a link, a folder, a file of the player's, a writer at work.
void remove_if_dead(int folder, const char* name) {
  // Opened for writing too: over NFS an exclusive flock is a write lock. Never a link, and a
  // FIFO must not block the open.
  int fd = ::openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {}, named {};
  // The lock before the mark: a writer takes its mark off before it lets go of the lock, so
  // once the lock is ours the mark says for good whether a writer died with the file open.
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && lock_now(fd) == 0 && has_writer_mark(fd) &&
      // Still the file of that name: not one a finished writer renamed away meanwhile.
      ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino)
    ::unlinkat(folder, name, 0);
  ::close(fd);
}

// A writer killed between creating its temporary and renaming it leaves the file behind for
// good (the device key's holds the private key): the next writer of the same target removes it.
void remove_stale_temporaries(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string prefix = temporary_prefix(target);
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (name.starts_with(prefix) && is_temporary_suffix(std::string_view(name).substr(prefix.size())))
      remove_if_dead(dfd, name.c_str());
  }
  ::close(dfd);
}

}  // namespace

void set_temporary_file_hook([[maybe_unused]] std::function<void(std::string_view moment)> hook_to_call) {
#ifdef ORVELLE_TEST_HOOKS
  hook() = std::move(hook_to_call);
#endif
}

bool is_temporary_name(std::string_view name) {
  auto mark = name.rfind(kTemporaryMark);
  return mark != std::string_view::npos && mark > 0 && is_temporary_suffix(name.substr(mark + kTemporaryMark.size()));
}

std::expected<TemporarySibling, std::error_code> create_temporary_sibling(const std::filesystem::path& target,
                                                                          unsigned mode) {
  static std::atomic<unsigned long> counter{0};
  remove_stale_temporaries(target);
  TemporarySibling temporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary.path = target;
    temporary.path += std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    temporary.fd = ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (temporary.fd >= 0) break;
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  if (temporary.fd < 0) return std::unexpected(last_error());
  // Held until the temporary is closed, however the writer ends (a sweep may hold it for an
  // instant while it looks at the new file). Only a locked temporary gets the mark: where the
  // file system keeps no lock or no mark, a killed writer's temporary stays for good, which is
  // better than taking a file that may be the player's.
  int locked;
  while ((locked = ::flock(temporary.fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked == 0) (void)::fsetxattr(temporary.fd, kWriterMark, "", 0, 0);
  return temporary;
}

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

std::error_code finish_temporary_file(int fd, const std::filesystem::path& temporary,
                                      const std::filesystem::path& target, std::error_code failed) {
  std::error_code ec = failed;
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  // The file that takes the target's name is no temporary any more.
  ::fremovexattr(fd, kWriterMark);
  if (::close(fd) != 0 && !ec) ec = last_error();
  moment("rename");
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
  auto temporary = create_temporary_sibling(target, mode);
  if (!temporary) return temporary.error();
  return finish_temporary_file(temporary->fd, temporary->path, target, write_all(temporary->fd, bytes));
}

}  // namespace orvelle
