#pragma once
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvelle {

// Writes bytes to a new temporary sibling of its own, flushes it, renames it over the target
// and flushes the folder, so a reader sees either the old file or the new one, never a torn
// one, even with two writers at once. The file is created with `mode` (before the umask).
std::error_code replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                        unsigned mode = 0666);

}  // namespace orvelle
