// The end of the last game's output (logs/launcher.log), read from the file's end: the file
// may be gigabytes, and only its last lines are ever shown.
#pragma once
#include <cstddef>
#include <functional>
#include <system_error>

#include "core/launcher_log.hpp"

namespace orvelle {

// Calls `each`, in file order, with the cleaner of each of the last `count` lines of the
// regular file open at `fd` (a line ends after a line feed; a last piece without one is a
// line too), and nothing when the file holds only white space. Memory stays bounded whatever
// the file holds: a line is read only as far as its record's text needs.
std::error_code for_last_log_lines(int fd, std::size_t count, const std::function<void(LogLineCleaner&)>& each);

}  // namespace orvelle
