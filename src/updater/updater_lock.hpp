// Only one launcher at a time recovers or installs a self-update: without a session bus
// every copy runs as the primary one, so the updater folder holds a lock file.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_lock.hpp"

namespace orvelle {

inline constexpr std::string_view kUpdaterLockName = "update.lock";

struct UpdaterLockRefusal {
  bool held = false;      // another launcher holds it; otherwise the lock itself failed
  bool no_locks = false;  // failed because the file system has no locks (ENOLCK)
  std::string text;   // for update.log: who holds it, or what failed and what to do
};

// The lock when no other launcher holds it; creates the updater folder when needed.
std::expected<FileLock, UpdaterLockRefusal> try_lock_updater(const std::filesystem::path& updater_dir);

}  // namespace orvelle
