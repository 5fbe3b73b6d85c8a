/*
 * Reads a mod's identity, dependencies and Minecraft requirement from the fabric.mod.json at the
 * root of its jar, and judges such requirements against a version. Jars are opened through
 * libarchive, from a file or from memory, and both ways end in parse_fabric_mod_json. What cannot
 * be opened or parsed gives an empty ModInfo instead of an error. Versions are lists of numbers in
 * which an absent piece counts as zero, and a requirement that cannot be fully read may be
 * answered with unknown.
 */
#include "modpack/mod_metadata.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "core/json_record.hpp"
#include "core/text.hpp"
#include "modpack/ascii.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kEntryName = "fabric.mod.json";
constexpr std::string_view kWhitespace = " \t\n\r\f\v";

// Blank text, a value that is not a string and one still holding a "${" placeholder all count as
// undeclared.
std::optional<std::string> declared_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string text(trim_unicode(it->get_ref<const std::string&>()));
  if (text.empty() || text.find("${") != std::string::npos) return std::nullopt;
  return text;
}

// An array lists alternatives, and its elements that are not strings are dropped. None is returned
// when no string is left, so that the mod is not judged on its Minecraft version.
std::optional<std::vector<std::string>> minecraft_requirement(const Json& value) {
  if (value.is_string()) return std::vector<std::string>{value.get<std::string>()};
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const Json& element : value)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  if (texts.empty()) return std::nullopt;
  return texts;
}

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

// The root fabric.mod.json of an opened zip, within every limit, else none.
std::optional<std::string> fabric_mod_json_of(struct archive* zip) {
  struct archive_entry* entry = nullptr;
  // A warning still gives a usable header: under the C locale, a UTF-8 name that cannot be
  // converted warns, and the entries after it must still be read.
  for (int read = archive_read_next_header(zip, &entry); read == ARCHIVE_OK || read == ARCHIVE_WARN;
       read = archive_read_next_header(zip, &entry)) {
    const char* name = archive_entry_pathname(entry);
    // The whole path must match, so a file of that name inside a folder is passed over. The first
    // match settles the result, whether it is read or refused.
    if (name == nullptr || kEntryName != name) continue;
    // The announced size is checked before anything is unpacked, and an entry that announces none
    // is refused.
    if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0 ||
        static_cast<std::uint64_t>(archive_entry_size(entry)) > kMaxFabricModJsonBytes)
      return std::nullopt;
    if (archive_entry_is_encrypted(entry)) return std::nullopt;
    // The reader names the entry's method in its format name: "ZIP 2.0 (deflation)".
    std::string_view format = archive_format_name(zip) ? archive_format_name(zip) : "";
    if (!format.ends_with("(uncompressed)") && !format.ends_with("(deflation)")) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
      la_ssize_t n = archive_read_data(zip, buffer, sizeof buffer);
      if (n < 0) return std::nullopt;  // a checksum mismatch comes back as a warning here
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      // The limit is applied again to the bytes really unpacked, so at most one buffer beyond it
      // is ever held.
      if (bytes.size() > kMaxFabricModJsonBytes) return std::nullopt;
    }
    return bytes;
  }
  return std::nullopt;
}

ArchivePtr new_zip_reader() {
  ArchivePtr zip(archive_read_new(), archive_read_free);
  // The seekable reader finds entries through the central directory at the end of the zip, so its
  // source must allow seeking, as a regular file and a memory block do.
  if (zip) archive_read_support_format_zip_seekable(zip.get());
  return zip;
}

// The whole text must be digits, after one optional plus if allowed. A value above
// 18446744073709551615 gives none instead of wrapping.
std::optional<std::uint64_t> parse_u64(std::string_view text, bool allow_plus) {
  if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and parse_u64 then refuses the empty one,
// making the version unreadable.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + separator.size();
  }
}

// Reading past the end as zero is what makes 1.20 and 1.20.0 equal.
std::uint64_t piece(const VersionNumbers& v, std::size_t i) { return i < v.size() ? v[i] : 0; }

enum class TermAnswer { holds, fails, unreadable };

TermAnswer evaluate_term(std::string_view term, const VersionNumbers& v) {
  if (term == "*" || term == "x" || term == "X") return TermAnswer::holds;
  std::string_view op;
  // The two-character operators must be tried first: otherwise ">=1.20" would match ">" and leave
  // "=1.20" as its version.
  for (std::string_view candidate : {"<=", ">=", "<", ">", "=", "~", "^"}) {
    if (term.starts_with(candidate)) {
      op = candidate;
      break;
    }
  }
  std::string_view text = trim_ascii(term.substr(op.size()));

  auto pieces = split(text, ".");
  auto wildcard = std::find_if(pieces.begin(), pieces.end(), [](std::string_view p) { return p == "*" || p == "x" || p == "X"; });
  // Only the pieces before the first wildcard count: "1.20.x" gives the prefix {1, 20}, which
  // 1.20.4 meets and 1.21 does not.
  if (wildcard != pieces.end()) {
    VersionNumbers prefix;
    for (auto it = pieces.begin(); it != wildcard; ++it) {
      auto n = parse_u64(*it, true);
      if (!n) return TermAnswer::unreadable;
      prefix.push_back(*n);
    }
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (piece(v, i) != prefix[i]) return TermAnswer::fails;
    return TermAnswer::holds;
  }

  auto r = parse_version_numbers(text);
  if (!r) return TermAnswer::unreadable;
  int c = compare_versions(v, *r);
  auto verdict = [](bool b) { return b ? TermAnswer::holds : TermAnswer::fails; };
  if (op.empty() || op == "=") return verdict(c == 0);
  if (op == ">=") return verdict(c >= 0);
  if (op == "<=") return verdict(c <= 0);
  if (op == ">") return verdict(c > 0);
  if (op == "<") return verdict(c < 0);
  // The upper bound is exclusive: "^1.20.1" accepts from 1.20.1 up to but not including 2,
  // "~1.20.1" stops before 1.21, and "~1" stops before 2.
  VersionNumbers upper;
  if (op == "^" || r->size() == 1) {
    // Adding one to the greatest value would wrap to zero and put the upper bound below the lower
    // one.
    if (piece(*r, 0) == UINT64_MAX) return TermAnswer::unreadable;
    upper = {piece(*r, 0) + 1};
  } else {
    if ((*r)[1] == UINT64_MAX) return TermAnswer::unreadable;
    upper = {(*r)[0], (*r)[1] + 1};
  }
  return verdict(c >= 0 && compare_versions(v, upper) < 0);
}

}  // namespace

ModInfo parse_fabric_mod_json(std::string_view bytes) {
  ModInfo info;
  if (!is_valid_utf8(bytes)) return info;
  auto parsed = parse_json_strict(bytes, JsonParseOptions{.last_duplicate_wins = true});
  if (!parsed || !parsed->is_object()) return info;
  const Json& root = *parsed;
  info.id = declared_text(root, "id");
  info.name = declared_text(root, "name");
  info.version = declared_text(root, "version");
  if (auto depends = root.find("depends"); depends != root.end() && depends->is_object()) {
    std::set<std::string> ids;
    for (const auto& [key, value] : depends->items()) {
      // Only the ids of the other dependencies are kept, not the versions asked of them. The
      // loader and Java are left out so that they are not later looked up among the mods and
      // reported missing.
      if (key == "minecraft") info.minecraft = minecraft_requirement(value);
      else if (key != "fabricloader" && key != "java") ids.insert(key);
    }
    info.requires_.assign(ids.begin(), ids.end());
  }
  if (auto provides = root.find("provides"); provides != root.end() && provides->is_array()) {
    for (const Json& element : *provides) {
      // An element may be a plain id or an object holding one; other shapes are ignored.
      if (element.is_string()) info.provides.push_back(element.get<std::string>());
      else if (element.is_object())
        if (auto id = element.find("id"); id != element.end() && id->is_string()) info.provides.push_back(id->get<std::string>());
    }
  }
  return info;
}

ModInfo read_fabric_mod_info(const std::filesystem::path& jar) {
  auto fd = open_regular_file(jar);
  if (!fd) return {};
  std::optional<std::string> bytes;
  // The reader exists only within this statement, so it is freed before the descriptor is closed.
  // libarchive does not close a descriptor it was given, which leaves that to this function.
  if (auto zip = new_zip_reader(); zip && archive_read_open_fd(zip.get(), *fd, 65536) == ARCHIVE_OK)
    bytes = fabric_mod_json_of(zip.get());
  ::close(*fd);
  return bytes ? parse_fabric_mod_json(*bytes) : ModInfo{};
}

ModInfo read_fabric_mod_info_from_bytes(std::string_view jar) {
  auto zip = new_zip_reader();
  if (!zip || archive_read_open_memory(zip.get(), jar.data(), jar.size()) != ARCHIVE_OK) return {};
  auto bytes = fabric_mod_json_of(zip.get());
  return bytes ? parse_fabric_mod_json(*bytes) : ModInfo{};
}

std::optional<VersionNumbers> parse_version_numbers(std::string_view text) {
  text = trim_unicode(text);
  // Everything from the first "-" or "+" is dropped, so "1.21-rc1" reads as {1, 21} and compares
  // equal to 1.21.
  text = text.substr(0, text.find_first_of("-+"));
  if (text.empty()) return std::nullopt;
  VersionNumbers numbers;
  for (std::string_view p : split(text, ".")) {
    auto n = parse_u64(p, false);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  return numbers;
}

int compare_versions(const VersionNumbers& a, const VersionNumbers& b) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (piece(a, i) != piece(b, i)) return piece(a, i) < piece(b, i) ? -1 : 1;
  }
  return 0;
}

// The elements of the list and the parts around "||" are alternatives, while the terms within one,
// separated by whitespace, must all hold. For ">=1.20 <1.21 || 1.21.4", version 1.20.4 meets the
// first alternative, 1.21.4 the second, and 1.21.1 neither.
RequirementAnswer version_requirement_met(const std::vector<std::string>& minecraft, const VersionNumbers& version) {
  bool unknown = false;
  for (const std::string& requirement : minecraft) {
    for (std::string_view alternative : split(requirement, "||")) {
      bool all_hold = true;
      bool unreadable = false;
      // Every term is looked at, so an unreadable one is never hidden by a failing one.
      std::size_t at = 0;
      while ((at = alternative.find_first_not_of(kWhitespace, at)) != std::string_view::npos) {
        std::size_t end = alternative.find_first_of(kWhitespace, at);
        std::string_view term = alternative.substr(at, end == std::string_view::npos ? end : end - at);
        switch (evaluate_term(term, version)) {
          case TermAnswer::holds: break;
          case TermAnswer::fails: all_hold = false; break;
          case TermAnswer::unreadable: unreadable = true; break;
        }
        if (end == std::string_view::npos) break;
        at = end;
      }
      if (all_hold && !unreadable) return RequirementAnswer::met;
      // A later alternative can still be met, so an unreadable one is only remembered; it turns
      // the final answer from not_met into unknown.
      unknown = unknown || unreadable;
    }
  }
  return unknown ? RequirementAnswer::unknown : RequirementAnswer::not_met;
}

std::vector<std::string> missing_required_mods(const std::vector<std::string>& requires_,
                                               const std::set<std::string, std::less<>>& available) {
  std::vector<std::string> missing;
  for (const std::string& id : requires_) {
    if (id == "fabric" || id == "fabric-api") continue;
    // Ids shaped like Fabric API modules, such as "fabric-rendering-v1", are not reported missing,
    // just like the API itself above.
    if (id.starts_with("fabric-") && id.find("-v") != std::string::npos) continue;
    if (available.contains(id)) continue;
    missing.push_back(id);
  }
  return missing;
}

}  // namespace orvelle
