#include "updater/update_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/launcher_log.hpp"

namespace orvelle {

UpdaterDir updater_dir(const AppFolders& folders) {
  if (!folders.data_dir) return std::nullopt;
  // Without "." or ".." segments, so that the work folders the journal names pass the
  // clean-up's check; resolved as the system would, through any link before a "..".
  std::error_code ec;
  auto dir = std::filesystem::weakly_canonical(*folders.data_dir / "updater", ec);
  return ec ? (*folders.data_dir / "updater").lexically_normal() : dir;
}

std::string format_utc_timestamp(std::uint64_t millis) {
  // Days to civil date (proleptic Gregorian), after H. Hinnant's algorithm.
  std::int64_t days = static_cast<std::int64_t>(millis / 86'400'000);
  std::uint64_t seconds = (millis / 1000) % 86'400;
  std::int64_t z = days + 719'468;
  std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  std::int64_t doe = z - era * 146'097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", y, m, d, seconds / 3600, (seconds / 60) % 60,
                     seconds % 60);
}

void append_updater_log_line(const UpdaterDir& dir, std::string_view message) {
  if (!dir) return;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return;
  auto log = *dir / "update.log";
  struct stat st {};
  if (::stat(log.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kUpdateLogMaxBytes) {
    auto old = *dir / "update.log.old";
    ::unlink(old.c_str());
    if (::rename(log.c_str(), old.c_str()) != 0) return;
  }
  std::string line = format_utc_timestamp(now_millis()) + "  " + std::string(message) + "\n";
  int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write per line: concurrent writers append whole lines.
  if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) ::fsync(fd);
  ::close(fd);
}

void log_update_event(const UpdaterDir& dir, std::string_view message) {
  log_line(std::string(kUpdateLogMirrorPrefix) + std::string(message));
  append_updater_log_line(dir, message);
}

}  // namespace orvelle
