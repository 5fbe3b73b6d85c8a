#include "updater/updater_lock.hpp"

namespace orvelle {

std::optional<FileLock> try_lock_updater(const std::filesystem::path& updater_dir) {
  std::error_code ec;
  std::filesystem::create_directories(updater_dir, ec);
  return FileLock::try_acquire(updater_dir / kUpdaterLockName);
}

}  // namespace orvelle
