// Only one launcher at a time recovers or installs a self-update: without a session bus
// every copy runs as the primary one, so the updater folder holds a lock file.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/file_lock.hpp"

namespace orvelle {

inline constexpr std::string_view kUpdaterLockName = "update.lock";

// The lock when no other launcher holds it; creates the updater folder when needed.
std::optional<FileLock> try_lock_updater(const std::filesystem::path& updater_dir);

}  // namespace orvelle
