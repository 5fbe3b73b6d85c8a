// Files read whole or in part (settings, records, caches, device files, logs, the player's files).
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace orvelle {

// Opens for reading a file that may be anyone's: a FIFO never blocks the open and anything but
// a regular file is refused (a device such as /dev/zero reads without end): invalid argument.
// With `follow_link` false, a link at the last component is refused too.
std::expected<int, std::error_code> open_regular_file(const std::filesystem::path& path, bool follow_link = true);

// The regular file's bytes, from its start to the size it had when the reading began (what is
// written meanwhile is not read), handed to `each` in pieces of at most `piece` bytes: only one
// piece is held, whatever the file's size. The error of the open or of a read.
std::error_code read_file_in_pieces(const std::filesystem::path& path, std::size_t piece,
                                    const std::function<void(std::string_view)>& each);

// The same for the lines that start within the file's last `last_bytes` bytes: a larger file is
// read from just after the first line feed there (nothing when there is none), so the time spent
// stays bounded however large the file has grown.
std::error_code read_last_lines_in_pieces(const std::filesystem::path& path, std::uint64_t last_bytes,
                                          std::size_t piece, const std::function<void(std::string_view)>& each);

// At most `limit` bytes from `fd`'s current position.
std::expected<std::string, std::error_code> read_fd_prefix(int fd, std::size_t limit);

// The launcher's records (settings, accounts, device, journals, caches of answers) are far
// smaller: the largest, the caches, copy an answer held in memory, at most this long.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{64} << 20;

// The file's bytes; none when it cannot be opened or read, is no regular file, or holds more than
// `limit` bytes (read no further than that, so a sparse file of gigabytes costs nothing).
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit = kMaxRecordBytes);

// The file's first `limit` bytes at most, whatever its size said before: reading one byte more
// than a caller allows tells it the file is too large without reading it whole.
std::expected<std::string, std::error_code> read_file_prefix(const std::filesystem::path& path, std::size_t limit);

}  // namespace orvelle
