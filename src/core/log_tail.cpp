#include "core/log_tail.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <vector>

#include "core/text.hpp"

namespace orvelle {
namespace {

constexpr std::size_t kTailChunk = std::size_t{64} << 10;

// The bytes [at, at + length) of the file, which holds them all.
std::error_code read_at(int fd, std::uint64_t at, std::size_t length, char* into) {
  while (length > 0) {
    ssize_t n = ::pread(fd, into, length, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::error_code(errno, std::system_category());
    if (n == 0) return std::make_error_code(std::errc::io_error);  // cut shorter while read
    at += static_cast<std::uint64_t>(n);
    into += n;
    length -= static_cast<std::size_t>(n);
  }
  return {};
}

// Calls `each` with the file's bytes [begin, end) piece by piece, forwards, until it answers false.
std::error_code read_forwards(int fd, std::uint64_t begin, std::uint64_t end, std::vector<char>& buffer,
                              const std::function<bool(std::string_view)>& each) {
  while (begin < end) {
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, buffer.size()));
    if (auto error = read_at(fd, begin, length, buffer.data())) return error;
    if (!each(std::string_view(buffer.data(), length))) return {};
    begin += length;
  }
  return {};
}

// Where the last `count` lines that start at `floor` or later begin, in file order: after each
// line feed but the file's last byte, and at the file's start.
std::error_code last_line_starts(int fd, std::uint64_t floor, std::uint64_t size, std::size_t count,
                                 std::vector<char>& buffer, std::vector<std::uint64_t>& starts) {
  std::uint64_t scan_end = size == 0 ? 0 : size - 1;
  // The byte before `floor` too: a line feed there starts a line at `floor`.
  std::uint64_t scan_floor = floor > 0 ? floor - 1 : 0;
  while (scan_end > scan_floor && starts.size() < count) {
    std::uint64_t scan_begin = scan_end - scan_floor > buffer.size() ? scan_end - buffer.size() : scan_floor;
    std::size_t length = static_cast<std::size_t>(scan_end - scan_begin);
    if (auto error = read_at(fd, scan_begin, length, buffer.data())) return error;
    for (std::size_t left = length; left > 0 && starts.size() < count;) {
      auto* feed = static_cast<const char*>(::memrchr(buffer.data(), '\n', left));
      if (feed == nullptr) break;
      left = static_cast<std::size_t>(feed - buffer.data());
      starts.push_back(scan_begin + left + 1);
    }
    scan_end = scan_begin;
  }
  if (floor == 0 && size > 0 && starts.size() < count) starts.push_back(0);  // the first line
  std::reverse(starts.begin(), starts.end());
  return {};
}

// Where the line [begin, end) ends once its trailing carriage returns and line feeds are left out.
std::expected<std::uint64_t, std::error_code> content_end(int fd, std::uint64_t begin, std::uint64_t end,
                                                          std::vector<char>& buffer) {
  while (end > begin) {
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, buffer.size()));
    if (auto error = read_at(fd, end - length, length, buffer.data())) return std::unexpected(error);
    for (std::size_t i = length; i > 0; --i, --end)
      if (buffer[i - 1] != '\n' && buffer[i - 1] != '\r') return end;
  }
  return end;
}

// Whether the file's bytes [begin, end) read as text hold anything but white space.
std::expected<bool, std::error_code> has_visible_text(int fd, std::uint64_t begin, std::uint64_t end,
                                                      std::vector<char>& buffer) {
  Utf8LossyStream decoder;
  std::string text;
  bool visible = false;
  auto error = read_forwards(fd, begin, end, buffer, [&](std::string_view bytes) {
    decoder.decode(bytes, text);
    visible = !trim_unicode_start(text).empty();
    return !visible;
  });
  if (error) return std::unexpected(error);
  decoder.finish(text);
  return visible || !trim_unicode_start(text).empty();
}

// Where the first line that starts at `floor` or later begins, `end` being the start of one.
std::expected<std::uint64_t, std::error_code> first_line_start(int fd, std::uint64_t floor, std::uint64_t end,
                                                               std::vector<char>& buffer) {
  if (floor == 0) return 0;
  std::uint64_t at = floor - 1;
  auto error = read_forwards(fd, at, end, buffer, [&](std::string_view bytes) {
    auto feed = bytes.find('\n');
    if (feed == std::string_view::npos) {
      at += bytes.size();
      return true;
    }
    end = at + feed + 1;
    return false;
  });
  if (error) return std::unexpected(error);
  return end;
}

}  // namespace

std::error_code for_last_log_lines(int fd, std::size_t count, std::uint64_t last_bytes,
                                   const std::function<void(LogLineCleaner&)>& each) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::error_code(errno, std::system_category());
  auto size = static_cast<std::uint64_t>(status.st_size);
  std::uint64_t floor = size > last_bytes ? size - last_bytes : 0;
  std::vector<char> buffer(kTailChunk);
  std::vector<std::uint64_t> starts;
  if (auto error = last_line_starts(fd, floor, size, count, buffer, starts)) return error;
  if (starts.empty()) return {};
  // The kept lines first: they are what usually shows the file is not blank.
  auto visible = has_visible_text(fd, starts.front(), size, buffer);
  if (visible && !*visible) {
    auto first = first_line_start(fd, floor, starts.front(), buffer);
    if (!first) return first.error();
    visible = has_visible_text(fd, *first, starts.front(), buffer);
  }
  if (!visible) return visible.error();
  if (!*visible) return {};
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto end = content_end(fd, starts[i], i + 1 < starts.size() ? starts[i + 1] : size, buffer);
    if (!end) return end.error();
    LogLineCleaner line;
    if (auto error = read_forwards(fd, starts[i], *end, buffer, [&](std::string_view bytes) { return line.feed(bytes); }))
      return error;
    each(line);
  }
  return {};
}

}  // namespace orvelle
