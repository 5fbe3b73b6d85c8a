// The game's output read whole, as the launcher read it before it read from the file's end
// or piece by piece: the yardstick for the tail of logs/launcher.log and for the crash search.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/launcher_log.hpp"
#include "core/text.hpp"
#include "modpack/ascii.hpp"

namespace orvelle::testkit {

// A line cleaned whole: trailing line breaks off, each secret masked in turn, then cut.
inline std::string reference_clean_line(std::string_view text, const std::vector<std::string>& secrets) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string out = utf8_lossy(text);
  for (const auto& secret : secrets) {
    for (std::size_t pos = 0; (pos = out.find(secret, pos)) != std::string::npos; pos += 12)
      out.replace(pos, secret.size(), "\u2022\u2022\u2022\u2022");
  }
  std::size_t cut = utf8_prefix_bytes(out, kLogLineMaxChars);
  if (cut < out.size()) out = out.substr(0, cut) + " \u2026";
  return out;
}

// The lines of `bytes` that start within its last `last_bytes` bytes, as one text.
inline std::string_view reference_last_lines(std::string_view bytes, std::uint64_t last_bytes) {
  if (bytes.size() <= last_bytes) return bytes;
  std::size_t floor = bytes.size() - static_cast<std::size_t>(last_bytes);
  std::size_t feed = bytes.find('\n', floor - 1);
  return feed == std::string_view::npos ? std::string_view() : bytes.substr(feed + 1);
}

// The texts of the game records recovered from a whole launcher.log: none when it is blank.
inline std::vector<std::string> reference_log_tail(std::string_view bytes, const std::vector<std::string>& secrets,
                                                   std::size_t count = 500) {
  std::string text = utf8_lossy(bytes);
  if (trim_unicode(text).empty()) return {};
  std::vector<std::string_view> lines;
  for (std::string_view rest = text; !rest.empty();) {
    std::size_t end = rest.find('\n');
    std::size_t take = end == std::string_view::npos ? rest.size() : end + 1;
    lines.push_back(rest.substr(0, take));
    rest.remove_prefix(take);
  }
  std::vector<std::string> kept;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    kept.push_back(reference_clean_line(lines[i], secrets));
  return kept;
}

// For each lower-case id, whether the crash lines of `text`, lower-cased and joined with line
// feeds, hold it.
inline std::vector<bool> reference_crash_citations(std::string_view text, const std::vector<std::string>& ids,
                                                   bool (*is_crash_line)(std::string_view)) {
  std::string matched;
  bool first = true;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (is_crash_line(line)) {
      if (!first) matched.push_back('\n');
      matched.append(line);
      first = false;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  matched = ascii_lower(matched);
  std::vector<bool> cited;
  for (const auto& id : ids) cited.push_back(matched.find(id) != std::string::npos);
  return cited;
}

}  // namespace orvelle::testkit
