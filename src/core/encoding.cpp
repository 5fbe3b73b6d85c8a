/*
 * Converts between raw bytes and their text spellings: Base64, Base64url, form encoding, path
 * segments and hexadecimal. Both Base64 forms share encode_base64_with and decode_symbols,
 * differing in alphabet and padding; the reverse tables that decoding needs are built at compile
 * time. The decoders return nullopt on malformed input, without a partial result, while the
 * encoders accept any bytes.
 */
#include "core/encoding.hpp"

#include <array>

namespace orvelle {
namespace {

// Written here rather than taken from OpenSSL: its decoder skips white space and accepts
// non-zero trailing bits, and keys and signatures must have exactly one spelling.
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBase64UrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kHexUpper = "0123456789ABCDEF";

using ReverseTable = std::array<int, 256>;

// Maps each symbol's byte to its index and the rest to -1: 'A' gives 0 in both tables, '=' gives
// -1.
constexpr ReverseTable reverse_of(std::string_view alphabet) {
  ReverseTable table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr ReverseTable kBase64Reverse = reverse_of(kBase64Alphabet);
constexpr ReverseTable kBase64UrlReverse = reverse_of(kBase64UrlAlphabet);

std::string encode_base64_with(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(alphabet[(n >> 6) & 63]);
    out.push_back(alphabet[n & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One byte fills two symbols, the second ending in four zero bits: "M" gives "TQ" and, padded,
    // "TQ==".
    std::uint32_t n = at(i) << 16;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    if (pad) out.append("==");
  } else if (rest == 2) {
    // Two bytes fill three symbols, the last ending in two zero bits: "Ma" gives "TWE".
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(alphabet[(n >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

// Decodes unpadded symbols; refuses a dangling symbol and non-zero leftover bits.
std::optional<std::string> decode_symbols(std::string_view text, const ReverseTable& reverse) {
  // A lone symbol carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = reverse[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // Old bits may run off the top of acc: at most the 12 lowest are still waiting when it is
    // read.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // bits is now 0, 4 or 2 for a length of 0, 2 or 3 modulo 4. "TQ" leaves 0000 and passes; "TR"
  // would give the same byte but leaves 0001 and is refused.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void append_escape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHexUpper[c >> 4]);
  out.push_back(kHexUpper[c & 15]);
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode_base64_with(bytes, kBase64Alphabet, true); }

std::optional<std::string> base64_decode(std::string_view text) {
  // Makes padding mandatory: "TQ" alone is refused.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // At most two signs are cut off; any further '=' stays in the text and fails the table lookup.
  return decode_symbols(text.substr(0, text.size() - padding), kBase64Reverse);
}

std::string base64url_encode(std::string_view bytes) { return encode_base64_with(bytes, kBase64UrlAlphabet, false); }

std::optional<std::string> base64url_decode(std::string_view text) { return decode_symbols(text, kBase64UrlReverse); }

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Works byte by byte, so a UTF-8 "é" becomes "%C3%A9".
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out.push_back(ch);
    else if (c == ' ') out.push_back('+');
    else append_escape(out, c);
  }
  return out;
}

std::string form_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // A pair adds at least "=", so out is empty only before the first one.
    if (!out.empty()) out.push_back('&');
    out += form_encode(key);
    out.push_back('=');
    out += form_encode(value);
  }
  return out;
}

std::optional<std::string> form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must lie inside the text: "%4" at the end is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string percent_encode_segment(std::string_view text) {
  // "." and ".." would be read as steps in the path, not as a name.
  if (text == "." || text == "..") {
    std::string out;
    // ".." becomes "%2E%2E"; dots within a longer name, as in "a.b", are kept.
    for (std::size_t i = 0; i < text.size(); ++i) out += "%2E";
    return out;
  }
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out.push_back(ch);
    else append_escape(out, c);
  }
  return out;
}

std::string hex_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 15]);
  }
  return out;
}

// Both cases are read, so "FF" and "ff" decode to the same byte and hex_encode may not give back
// the original text.
std::optional<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_value(text[i]);
    int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace orvelle
