// In-place writes of the game folder's small text files.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvelle {

// Creates the parent folders, then writes the bytes in place (created or truncated).
std::error_code write_file_in_place(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvelle
