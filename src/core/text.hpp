// UTF-8 helpers: lossy decoding, character counting and Unicode White_Space trimming.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

// Bytes decoded as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
void append_utf8_lossy(std::string_view bytes, std::string& text);
// utf8_lossy over bytes given piece by piece: the text of each piece as far as it is settled,
// a last character that the next piece may complete held back; the same text in the end.
class Utf8LossyStream {
 public:
  // Each puts its text in `text`, whose room is used again.
  void decode(std::string_view more, std::string& text);
  void finish(std::string& text);

 private:
  std::string held_;
};

// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Number of bytes taken by the first max_chars characters of valid UTF-8 text
// (the whole size when it has fewer).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t max_chars);

// Number of characters (Unicode scalar values) of valid UTF-8 text.
std::size_t utf8_length(std::string_view text);

// A base address without its trailing "/"s, so that paths can be appended.
inline std::string without_trailing_slashes(std::string base) {
  while (base.ends_with('/')) base.pop_back();
  return base;
}

// Removes Unicode White_Space characters at both ends, or at one.
std::string_view trim_unicode(std::string_view text);
// The pieces of `text` between each `separator`: one more than it holds, empty ones kept.
std::vector<std::string_view> split_at(std::string_view text, char separator);
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

// A name from outside set apart inside a sentence (FSI … PDI), so that its right-to-left
// characters or overrides cannot reorder the rest of the line; the isolate marks it holds
// itself are dropped, or one of them could close the isolate early.
std::string isolated(std::string_view name);

}  // namespace orvelle
