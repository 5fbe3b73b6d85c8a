// Whole small files read at once (settings, records, caches, device files, logs).
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace orvelle {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The file's first `limit` bytes at most, whatever its size said before: reading one byte more
// than a caller allows tells it the file is too large without reading it whole.
std::expected<std::string, std::error_code> read_file_prefix(const std::filesystem::path& path, std::size_t limit);

}  // namespace orvelle
