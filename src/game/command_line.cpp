/*
 * Turns templates, the player's text and the server list into arguments for Java, as string work
 * without shared state. split_jvm_args() walks its text one UTF-8 character at a time through the
 * small helpers, which go by the lead byte and do not validate. Substitution can leave an argument
 * empty; drop_empty_options() removes such an argument when a "--" option stands before it.
 */
#include "game/command_line.hpp"

#include <cstdint>

#include <algorithm>

namespace orvelle {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// For E2 82 AC the three parts are 0x2000, 0x80 and 0x2C, together U+20AC.
char32_t decode(std::string_view sequence) {
  auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
  switch (sequence.size()) {
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    default: return byte(0);
  }
}

// UTF-8 bytes: letters, digits and "-_.~" kept, every other byte as %XX ("." alone too).
std::string percent_encode_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(ch);
    } else {
      out += '%';
      // "é" (C3 A9) becomes "%C3%A9", and a comma "%2C", so a name cannot break the
      // comma-separated list it goes into.
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string substitute_placeholders(std::string_view text, const Placeholders& table) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    auto open = text.find("${");
    if (open == std::string_view::npos) break;
    out.append(text.substr(0, open));
    auto close = text.find('}', open + 2);
    if (close == std::string_view::npos) {
      // Leaves the text starting at the unclosed "${", which the final append then copies as it
      // stands.
      text.remove_prefix(open);
      break;
    }
    // The value goes straight to the output and is not scanned again, so a "${" inside it stays
    // literal.
    if (auto value = table.find(text.substr(open + 2, close - open - 2)); value != table.end()) out.append(value->second);
    text.remove_prefix(close + 1);
  }
  out.append(text);
  return out;
}

std::vector<std::string> split_jvm_args(std::string_view text) {
  std::vector<std::string> arguments;
  std::string current;
  bool started = false;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size();) {
    // Clamped to what is left, so a sequence cut off by the end of the text is not read past it.
    std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    std::string_view sequence = text.substr(i, length);
    i += length;
    if (sequence == "\"") {
      quoted = !quoted;
      // Tracked apart from `current`, since an argument may have begun and still be empty. -Da="x
      // y" gives the single argument -Da=x y.
      started = true;
    } else if (!quoted && is_white_space(decode(sequence))) {
      if (started) arguments.push_back(std::move(current));
      current.clear();
      started = false;
    } else {
      current.append(sequence);
      started = true;
    }
  }
  // An unclosed quote is no error: the rest of the text, white space included, becomes the last
  // argument.
  if (started) arguments.push_back(std::move(current));
  return arguments;
}

// Both lists follow the order of `servers`, so the nth name belongs to the nth address. Only the
// names are encoded.
std::vector<std::string> server_properties(const std::vector<Server>& servers) {
  if (servers.empty()) return {};
  std::string addresses = "-Dorvelle.servers=";
  std::string names = "-Dorvelle.servers.names=";
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (i > 0) {
      addresses += ',';
      names += ',';
    }
    addresses += servers[i].id + "=" + servers[i].address;
    names += percent_encode_name(servers[i].name);
  }
  return {addresses, names};
}

// For "--a", "", "--b", "x" with the mark at 2, the first two go and the mark comes back as 0,
// where "--b" now stands.
std::vector<std::string> drop_empty_options(std::vector<std::string> arguments, std::size_t* mark) {
  std::vector<std::string> kept;
  kept.reserve(arguments.size());
  std::size_t kept_before_mark = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& argument = arguments[i];
    // Options with a single dash are kept even before an empty argument.
    if (argument.size() >= 2 && argument.starts_with("--") && i + 1 < arguments.size() && arguments[i + 1].empty()) {
      ++i;
      continue;
    }
    if (mark != nullptr && i < *mark) ++kept_before_mark;
    kept.push_back(std::move(arguments[i]));
  }
  if (mark != nullptr) *mark = kept_before_mark;
  return kept;
}

}  // namespace orvelle
