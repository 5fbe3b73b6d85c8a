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

// Ends a write through `fd` into `temporary`, a sibling of `target`: flushes and closes it,
// renames it over the target and flushes the folder. On any failure, or when the write itself
// already failed (`failed`), closes and removes the temporary file instead; gives that error.
std::error_code finish_temporary_file(int fd, const std::filesystem::path& temporary,
                                      const std::filesystem::path& target, std::error_code failed = {});

}  // namespace orvelle
