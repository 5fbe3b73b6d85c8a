// The end of the last game's output (logs/launcher.log), read from the file's end: the file
// may be gigabytes, and only its last lines are ever shown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <system_error>

#include "core/launcher_log.hpp"

namespace orvelle {

// Calls `each`, in file order, with the cleaner of each of the last `count` lines of the
// regular file open at `fd` (a line ends after a line feed; a last piece without one is a
// line too) that start within its last `last_bytes` bytes, and nothing when those bytes hold
// only white space. Memory and time stay bounded whatever the file holds: no more than those
// bytes are read, and a line only as far as its record's text needs.
std::error_code for_last_log_lines(int fd, std::size_t count, std::uint64_t last_bytes,
                                   const std::function<void(LogLineCleaner&)>& each);

}  // namespace orvelle
