/*
 * Repairs, checks, counts, trims and splits UTF-8 held in byte strings. decode_one() judges one
 * sequence strictly; validation, trimming and lossy decoding rest on it, and invalid_run() tells
 * the lossy decoder how far to skip after a failure. The stream keeps back a possibly unfinished
 * ending and hands the rest to that same decoder. The prefix and length counters look only at lead
 * or continuation bits, so their text must already be valid.
 */
#include "core/text.hpp"

#include <cstdint>

namespace orvelle {
namespace {

// Decodes one UTF-8 sequence at the start of s; returns its length, or 0 when invalid.
std::size_t decode_one(std::string_view s, char32_t& cp) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) {
    // A truncated sequence: report the valid prefix as invalid (one replacement).
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Refuses overlong forms and surrogates: E0 80 80 decodes to 0, below the minimum 0x800, and ED
  // A0 80 decodes to U+D800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Length of the maximal invalid prefix to replace by one U+FFFD (WHATWG/Unicode
// "maximal subpart" practice, as the common lossy decoders do).
std::size_t invalid_run(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  std::size_t need;
  // Bounds for the second byte alone, narrowed for leads where part of the range would be
  // overlong, a surrogate or above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) { need = 2; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) { need = 2; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) { need = 3; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) { need = 3; hi = 0x8F; }
  else return 1;
  std::size_t i = 1;
  // F0 9F 98 followed by "A" stops at 3: one replacement stands for the three bytes and the "A"
  // survives. After E0 80 the run is 1, and the 80 is then replaced separately.
  for (; i <= need && i < s.size(); ++i) {
    unsigned char x = b(i);
    if (i == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) break;
  }
  return i;
}

// The zero-width space U+200B lies just past the last range, so it is not trimmed.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(bytes, out);
  return out;
}

void append_utf8_lossy(std::string_view bytes, std::string& out) {
  while (!bytes.empty()) {
    // Runs of ASCII, most of any text, at once.
    std::size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    out.append(bytes.substr(0, ascii));
    bytes.remove_prefix(ascii);
    if (bytes.empty()) break;
    char32_t cp;
    std::size_t n = decode_one(bytes, cp);
    if (n > 0) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      out += "\xEF\xBF\xBD";
      // The run is at least one byte long, so the loop moves on whatever the input.
      bytes.remove_prefix(invalid_run(bytes));
    }
  }
}

void Utf8LossyStream::decode(std::string_view more, std::string& text) {
  held_ += more;
  // A sequence reads its lead byte and at most three continuation bytes; nothing else joins
  // it, so only a lead byte among the last three may begin one that more bytes change.
  std::size_t settled = held_.size();
  // With "a" E2 82 held, the second step back meets the lead E2: "a" is settled and E2 82 waits
  // for a possible AC. A complete two- or three-byte character at the end also waits, until the
  // next piece or finish().
  for (std::size_t back = 1; back <= 3 && back <= held_.size(); ++back) {
    auto c = static_cast<unsigned char>(held_[held_.size() - back]);
    if (c < 0x80) break;
    if (c >= 0xC0) {
      settled = held_.size() - back;
      break;
    }
  }
  text.clear();
  append_utf8_lossy(std::string_view(held_).substr(0, settled), text);
  held_.erase(0, settled);
}

// Nothing can complete the held bytes any more, so a cut sequence becomes U+FFFD here. Without
// this call the last character could be lost.
void Utf8LossyStream::finish(std::string& text) {
  text.clear();
  append_utf8_lossy(held_, text);
  held_.clear();
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t cp;
    std::size_t n = decode_one(bytes, cp);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0, chars = 0;
  while (pos < text.size() && chars < max_chars) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    // The lead byte alone gives the length: for "a€b" and two characters the position goes 0, 1,
    // 4.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    pos += len;
    ++chars;
  }
  return pos < text.size() ? pos : text.size();
}

std::size_t utf8_length(std::string_view text) {
  std::size_t chars = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++chars;
  return chars;
}

std::string_view trim_unicode_start(std::string_view text) {
  while (!text.empty()) {
    char32_t cp;
    std::size_t n = decode_one(text, cp);
    // An invalid byte ends the trimming and stays in the text.
    if (n == 0 || !is_white_space(cp)) break;
    text.remove_prefix(n);
  }
  return text;
}

std::string_view trim_unicode_end(std::string_view text) {
  while (!text.empty()) {
    // Step back to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    std::size_t n = decode_one(text.substr(start), cp);
    // The decoded character must reach exactly to the end: a space followed by a stray 80 decodes
    // as one byte out of two, so nothing is cut.
    if (n == 0 || start + n != text.size() || !is_white_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string_view trim_unicode(std::string_view text) { return trim_unicode_end(trim_unicode_start(text)); }

// "a,,b" gives "a", "" and "b", and an empty text gives one empty piece. The pieces are views,
// valid only as long as the text they came from.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::string isolated(std::string_view name) {
  static constexpr std::string_view kFirstStrongIsolate = "\u2068", kPopDirectionalIsolate = "\u2069";
  std::string text(kFirstStrongIsolate);
  for (std::size_t i = 0; i < name.size();) {
    auto mark = name.substr(i, 3);  // U+2066..U+2069 are E2 81 A6..A9
    // E2 is a lead byte, so in valid UTF-8 this bytewise scan cannot match in the middle of
    // another character.
    if (mark.size() == 3 && mark.starts_with("\xE2\x81") && (unsigned char)mark[2] >= 0xA6 && (unsigned char)mark[2] <= 0xA9) {
      i += 3;
      continue;
    }
    text.push_back(name[i++]);
  }
  text += kPopDirectionalIsolate;
  return text;
}

}  // namespace orvelle
