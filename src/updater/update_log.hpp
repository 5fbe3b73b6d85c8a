// The self-update's own log, update.log in the updater folder: one timestamped line per
// event, flushed to the disk after each line so that it survives a crash mid-replacement.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folders.hpp"

namespace orvelle {

using UpdaterDir = std::optional<std::filesystem::path>;

inline constexpr std::uint64_t kUpdateLogMaxBytes = 262'144;
inline constexpr std::string_view kUpdateLogMirrorPrefix = "Mise à jour : ";

// "updater" in the data folder; none when the data folder is unknown.
UpdaterDir updater_dir(const AppFolders& folders);

// update.log only; every failure drops the line silently.
void append_updater_log_line(const UpdaterDir& dir, std::string_view message);
// The launcher log ("Mise à jour : " and the message), then update.log.
void log_update_event(const UpdaterDir& dir, std::string_view message);

// "YYYY-MM-DD hh:mm:ss UTC".
std::string format_utc_timestamp(std::uint64_t millis);

}  // namespace orvelle
