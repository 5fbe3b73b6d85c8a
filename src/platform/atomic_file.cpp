#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

namespace orvelle {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

std::error_code last_error() { return {errno, std::system_category()}; }

std::string temporary_prefix(const std::filesystem::path& target) {
  return target.filename().string() + std::string(kTemporaryMark);
}

// A decimal number as this writer prints one: digits only, no sign, no leading zero.
bool is_printed_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer of `name` when it is exactly a temporary of the file: "<prefix><pid>-<n>".
std::optional<pid_t> writer_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto pid_text = name.substr(0, dash);
  if (!is_printed_number(pid_text) || !is_printed_number(name.substr(dash + 1))) return std::nullopt;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (error != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

// Only a process that no longer exists is gone: one of another user still counts as alive.
bool is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A writer killed between creating its temporary and renaming it leaves the file behind for
// good (the device key's holds the private key): the next writer of the same target removes it.
void remove_stale_temporaries(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string prefix = temporary_prefix(target);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto writer = writer_of(it->path().filename().native(), prefix);
    if (writer && is_gone(*writer)) ::unlink(it->path().c_str());
  }
}

}  // namespace

std::expected<TemporarySibling, std::error_code> create_temporary_sibling(const std::filesystem::path& target,
                                                                          unsigned mode) {
  static std::atomic<unsigned long> counter{0};
  remove_stale_temporaries(target);
  TemporarySibling temporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary.path = target;
    temporary.path += std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    temporary.fd = ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (temporary.fd >= 0) return temporary;
    if (errno != EEXIST) break;
  }
  return std::unexpected(last_error());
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
  auto temporary = create_temporary_sibling(target, mode);
  if (!temporary) return temporary.error();
  return finish_temporary_file(temporary->fd, temporary->path, target, write_all(temporary->fd, bytes));
}

}  // namespace orvelle
