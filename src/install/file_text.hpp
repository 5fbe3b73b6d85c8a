// Writes of the game folder's small text files (options, configuration, markers, copies).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvelle {

// Creates the parent folders, then writes the bytes to a temporary sibling renamed over the
// file: a write cut short by a kill never leaves a torn or empty file in its place.
std::error_code write_game_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvelle
