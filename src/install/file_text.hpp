// Whole-file reads and in-place writes of the game folder's small text files.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvelle {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// Creates the parent folders, then writes the bytes in place (created or truncated).
std::error_code write_file_in_place(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvelle
