/*
 * Opens a path just to get a descriptor, asks the kernel to write to the device, then passes a
 * fault point if that succeeded. flush_file_system reports each failure to its caller, while
 * flush_folder drops them, the fault point's answer included.
 */
#include "updater/disk_flush.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "core/command_error.hpp"
#include "updater/fault_points.hpp"

namespace orvelle {

std::expected<void, std::string> flush_file_system(const std::filesystem::path& path, std::string_view point) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text());
  int flushed = ::syncfs(fd);
  // The error text is taken before close, which may change errno.
  auto error = flushed == 0 ? std::string() : errno_text();
  ::close(fd);
  if (flushed != 0) return std::unexpected(error);
  if (auto fault = fault_point(point)) return std::unexpected(io_error_text(fault));
  return {};
}

void flush_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  if (flushed) fault_point(flushed_point(folder));
}

std::string flushed_point(const std::filesystem::path& folder) { return "flushed " + folder.native(); }

}  // namespace orvelle
