// Whole small files read at once (settings, records, caches, device files, logs).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace orvelle {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace orvelle
