// The resource-pack activation of options.txt written plainly, step by step, without the
// mends that make one rewrite final: the yardstick for enable_resource_pack_in_options.
#pragma once
#include <algorithm>
#include <optional>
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

// The first resourcePacks line's commas that lie inside a quoted name, replaced by `stand_in`.
// An entry (from the list's start or a comma outside a name) is a quoted name when, white space
// and "[" aside, it opens with a double quote whose closing one (the next not behind a
// backslash) is followed, white space aside, by a comma or by the list's end (before the "]"s
// that close it). Written plainly, entry by entry.
inline std::string hide_quoted_commas(std::string_view text, char stand_in) {
  std::string out(text);
  std::size_t line = 0;
  while (out.compare(line, kReferencePacksKey.size(), kReferencePacksKey) != 0) {
    line = out.find('\n', line);
    if (line == std::string::npos) return out;
    ++line;
  }
  std::size_t begin = line + kReferencePacksKey.size();
  std::size_t end = std::min(out.find('\n', begin), out.size());
  std::string_view list = trim_unicode(std::string_view(out).substr(begin, end - begin));
  while (list.ends_with(']')) list.remove_suffix(1);
  std::size_t list_end = static_cast<std::size_t>(list.data() - out.data()) + list.size();
  auto first_not_white = [&](std::size_t at) {
    // The trimmed view of what follows starts at the first character that is not white space.
    std::string_view rest = std::string_view(out).substr(at, end - at);
    std::string_view bare = trim_unicode(rest);
    return bare.empty() ? end : static_cast<std::size_t>(bare.data() - out.data());
  };
  for (std::size_t at = begin; at < end;) {
    std::size_t open = first_not_white(at);
    while (open < end && out[open] == '[') open = first_not_white(open + 1);
    if (open < end && out[open] == '"') {
      std::size_t close = open + 1;
      while (close < end && out[close] != '"') close += out[close] == '\\' ? 2 : 1;
      if (close < end) {
        std::size_t after = first_not_white(close + 1);
        if (after >= list_end || out[after] == ',') {
          std::replace(out.begin() + static_cast<std::ptrdiff_t>(open), out.begin() + static_cast<std::ptrdiff_t>(close), ',', stand_in);
          at = close + 1;
        }
      }
    }
    std::size_t comma = out.find(',', at);
    if (comma >= end) break;
    at = comma + 1;
  }
  return out;
}

// What the activation must give wherever the plain rule's own result holds: that result, with
// one deliberate difference: commas inside a quoted name are no place to split, so the white
// space beside them stays in the name ("file/Stay True, Fixed.zip" is a player's file). None
// where the rule does not bind, or where no byte is left to stand for those commas.
inline std::optional<std::string> bound_activation(std::string_view text) {
  std::optional<char> stand_in;
  for (char c = 1; c <= 8 && !stand_in; ++c)
    if (text.find(c) == std::string_view::npos) stand_in = c;
  std::string hidden = stand_in ? hide_quoted_commas(text, *stand_in) : std::string(text);
  if (!stand_in && hide_quoted_commas(text, '\0') != text) return std::nullopt;
  if (!reference_result_binds(hidden)) return std::nullopt;
  std::string result = reference_enable_resource_pack(hidden);
  if (stand_in) std::replace(result.begin(), result.end(), *stand_in, ',');
  return result;
}

}  // namespace orvelle::testkit
