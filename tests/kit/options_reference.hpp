// The resource-pack activation of options.txt written plainly, step by step, without the
// mends that make one rewrite final: the yardstick for enable_resource_pack_in_options.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"

namespace orvelle::testkit {

inline constexpr std::string_view kReferencePacksKey = "resourcePacks:";

// Lines end at each "\n", a "\r" just before it goes with it; a last piece without "\n" is a
// line only when it is not empty.
inline std::vector<std::string> reference_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.emplace_back(text.substr(start));
      return lines;
    }
    auto line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
}

inline std::string reference_enable_resource_pack(std::string_view text) {
  constexpr std::string_view item = "\"file/orvelle.zip\"";
  constexpr std::string_view key = kReferencePacksKey;
  auto lines = reference_lines(text);
  auto found = std::ranges::find_if(lines, [&](const std::string& line) { return line.starts_with(key); });
  if (found == lines.end()) {
    lines.push_back(std::string(key) + "[" + std::string(item) + "]");
  } else {
    // Every "[" at the start and every "]" at the end of what follows the key, then the
    // pieces between commas, trimmed, the empty ones dropped.
    std::string_view rest = std::string_view(*found).substr(key.size());
    while (rest.starts_with('[')) rest.remove_prefix(1);
    while (rest.ends_with(']')) rest.remove_suffix(1);
    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
      auto comma = rest.find(',', start);
      auto piece = trim_unicode(rest.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (!piece.empty()) pieces.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (std::ranges::find(pieces, item) == pieces.end()) pieces.emplace_back(item);
    std::string line = std::string(key) + "[";
    for (std::size_t i = 0; i < pieces.size(); ++i) line += (i == 0 ? "" : ",") + pieces[i];
    *found = line + "]";
  }

  std::string result;
  for (const auto& line : lines) result += line + "\n";
  return result;
}

// Whether the activation must give exactly the reference's result: wherever that result is
// final (a second run changes nothing), unless white space follows the closing bracket that
// ends the rewritten line. There the reference keeps that bracket inside the list
// (["a"],"file/orvelle.zip"]), a line the game cannot read, and the activation takes it as
// the list's end.
inline bool reference_result_binds(std::string_view text) {
  std::string result = reference_enable_resource_pack(text);
  if (reference_enable_resource_pack(result) != result) return false;
  auto lines = reference_lines(text);
  auto found = std::ranges::find_if(lines, [](const std::string& line) { return line.starts_with(kReferencePacksKey); });
  if (found == lines.end()) return true;
  std::string_view bare = trim_unicode(*found);
  return bare.size() == found->size() || !bare.ends_with(']');
}

}  // namespace orvelle::testkit
