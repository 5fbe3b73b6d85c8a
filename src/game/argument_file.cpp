#include "game/argument_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "game/game_process.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kFileDetail = "fichier d'arguments : ";
constexpr std::string_view kVersionKey = "JAVA_VERSION=";
constexpr std::string_view kNoArgumentFiles = "--disable-@files";
constexpr std::size_t kMaxReleaseBytes = 64 << 10;

std::error_code from_errno() { return {errno, std::system_category()}; }

CommandError file_failure(const std::error_code& error) {
  return fail_with_string_detail(kGameStartFailed, std::string(kFileDetail) + io_error_text(error));
}

// The leading decimal digits of `text`, when there are some and they fit.
std::optional<int> leading_number(std::string_view text) {
  int value = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || digits == 6) break;
    value = value * 10 + (c - '0');
    ++digits;
  }
  return digits == 0 ? std::nullopt : std::optional(value);
}

// A folder of this user's, not a link, that no one else may enter; held open.
std::expected<int, std::error_code> open_own_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected(error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(from_errno());
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(from_errno());
  struct stat status {};
  if (::fstat(fd, &status) != 0) error = from_errno();
  else if (status.st_uid != ::geteuid()) error = std::make_error_code(std::errc::permission_denied);
  else if ((status.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) error = from_errno();
  if (error) {
    ::close(fd);
    return std::unexpected(error);
  }
  return fd;
}

// What a launcher killed while its game ran left behind (its game read its file long ago).
void remove_leftovers(int folder) {
  int listing = ::dup(folder);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(entries);
}

}  // namespace

std::string java_argument_file_text(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& argument : arguments) {
    text += '"';
    for (char c : argument) {
      // Inside quotes the reader ends an argument only at a line end, and reads "\" as an escape.
      switch (c) {
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\\': text += "\\\\"; break;
        case '"': text += "\\\""; break;
        default: text += c;
      }
    }
    // The line feed ends even an empty argument, which the reader would drop at the file's end.
    text += "\"\n";
  }
  return text;
}

std::optional<int> java_release_major(std::string_view release) {
  while (!release.empty()) {
    auto end = release.find('\n');
    std::string_view line = release.substr(0, end);
    release.remove_prefix(end == std::string_view::npos ? release.size() : end + 1);
    if (!line.starts_with(kVersionKey)) continue;
    line.remove_prefix(kVersionKey.size());
    if (line.starts_with('"')) line.remove_prefix(1);
    // Up to Java 8 the version reads "1.<major>…".
    if (line.starts_with("1.")) return leading_number(line.substr(2));
    return leading_number(line);
  }
  return std::nullopt;
}

std::optional<int> java_major_version(const std::filesystem::path& java) {
  std::error_code error;
  auto executable = std::filesystem::canonical(java, error);
  if (error) return std::nullopt;
  auto release = read_whole_file(executable.parent_path().parent_path() / "release", kMaxReleaseBytes);
  if (!release) return std::nullopt;
  return java_release_major(*release);
}

std::size_t argument_file_start(const std::vector<std::string>& arguments, std::size_t main_class_at,
                                const std::vector<std::string>& secrets) {
  std::size_t end = std::min(main_class_at, arguments.size());
  for (std::size_t i = 0; i < end; ++i) {
    // On the command line it would keep Java from reading the file at all.
    if (arguments[i] == kNoArgumentFiles) return i;
    for (const auto& secret : secrets)
      if (!secret.empty() && arguments[i].find(secret) != std::string::npos) return i;
  }
  return end;
}

ArgumentFile::~ArgumentFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<ArgumentFile> write_argument_file(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
  auto opened = open_own_folder(folder);
  if (!opened) return std::unexpected(file_failure(opened.error()));
  int fd = *opened;
  remove_leftovers(fd);
  std::string name = "game-" + hex_encode(random_bytes(8)) + ".args";
  int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  std::error_code error = file < 0 ? from_errno() : std::error_code{};
  ::close(fd);
  if (error) return std::unexpected(file_failure(error));
  ArgumentFile written(folder / name);
  error = write_all(file, java_argument_file_text(arguments));
  if (::close(file) != 0 && !error) error = from_errno();
  if (error) return std::unexpected(file_failure(error));
  return written;
}

}  // namespace orvelle
