// Whole small files read at once (device files, caches, records, the last game log).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace orvelle {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace orvelle
