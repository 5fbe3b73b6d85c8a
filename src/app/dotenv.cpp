/*
 * Finds the nearest .env from the working directory upwards and returns the launcher's own
 * settings from it. load_dotenv runs the steps in order: find the file, check who owns and may
 * change it, read it, parse it, then keep the known keys. When a step fails the result is empty,
 * and startup can go on without the file. A file refused by the ownership check, or keys left out,
 * are reported on stderr.
 */
#include "app/dotenv.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "core/command_error.hpp"
#include "core/text.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kSkippedLine = "[config] .env ignoré (« {file} ») : {why}";
constexpr std::string_view kOtherOwner = "« {path} » appartient à un autre compte.";
constexpr std::string_view kOthersMayWrite = "d'autres comptes peuvent modifier « {path} ».";
constexpr std::string_view kUncheckable = "son chemin ne peut pas être vérifié.";
constexpr std::string_view kIgnoredKeysLine =
    "[config] .env (« {file} ») : {names} ignoré(s) ; seules MICROSOFT_CLIENT_ID, MICROSOFT_REDIRECT_PORT et "
    "ORVELLE_API_URL y sont lues.";
constexpr std::string_view kTestKeyPrefix = "ORVELLE_TEST_";

// Replaces the first occurrence only; a text without the placeholder comes back unchanged.
std::string filled(std::string_view text, std::string_view name, std::string_view value) {
  std::string out(text);
  if (auto at = out.find(name); at != std::string::npos) out.replace(at, name.size(), value);
  return out;
}

}  // namespace

// No Debian package offers a C++ .env reader; the format is small enough to read here.

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start) {
  std::filesystem::path dir = start;
  while (true) {
    std::filesystem::path candidate = dir / ".env";
    struct stat st {};
    // stat follows links, so a link to a regular file counts. A folder named .env or a missing
    // entry sends the search to the parent, but any other error ends it, so that a file further up
    // is not used in place of one that could not be examined.
    if (::stat(candidate.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) return candidate;
    } else if (errno != ENOENT) {
      return std::nullopt;
    }
    // The parent of "/" is "/" itself, which is what ends the climb.
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

namespace {

// Digits and dots are accepted only after the first character: "A1" is a name, "1A" is not.
bool is_name_char(char c, bool first) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && (c >= '0' && c <= '9')) ||
         (!first && c == '.');
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Parses the value part of an assignment; nullopt when malformed.
std::optional<std::string> parse_value(std::string_view raw) {
  std::string_view v = trim_blanks(raw);
  // An assignment with nothing after the sign is valid and gives an empty string; nullopt is kept
  // for malformed values.
  if (v.empty()) return std::string();
  char quote = v.front();
  if (quote == '"' || quote == '\'') {
    std::string out;
    std::size_t i = 1;
    for (; i < v.size(); ++i) {
      char c = v[i];
      if (c == quote) break;
      // Escapes work in double quotes only: \n becomes a line feed, \" a quote, and an unlisted
      // letter stands for itself. In single quotes a backslash is an ordinary character.
      if (quote == '"' && c == '\\' && i + 1 < v.size()) {
        char n = v[++i];
        switch (n) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          default: out += n;
        }
        continue;
      }
      out += c;
    }
    if (i >= v.size()) return std::nullopt;  // unterminated quote
    std::string_view after = trim_blanks(v.substr(i + 1));
    // Only blanks or a comment may follow the closing quote: "a" # note gives a, while "a" b is
    // malformed.
    if (!after.empty() && after.front() != '#') return std::nullopt;
    return out;
  }
  // Unquoted: a " #" starts a comment; inner blanks are kept.
  std::size_t hash = v.find(" #");
  if (hash != std::string_view::npos) v = trim_blanks(v.substr(0, hash));
  return std::string(v);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_dotenv(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Here and below, a malformed line ends the parsing but keeps the assignments already read;
    // nothing after it is used.
    if (!is_valid_utf8(line)) break;
    std::string_view l = trim_blanks(line);
    if (l.empty() || l.front() == '#') continue;
    if (l.starts_with("export ")) l = trim_blanks(l.substr(7));
    // The first sign separates name from value, so A=b=c gives A the value b=c.
    std::size_t eq = l.find('=');
    if (eq == std::string_view::npos) break;
    std::string_view name = trim_blanks(l.substr(0, eq));
    if (name.empty()) break;
    bool valid = true;
    for (std::size_t i = 0; i < name.size(); ++i) valid = valid && is_name_char(name[i], i == 0);
    if (!valid) break;
    auto value = parse_value(l.substr(eq + 1));
    if (!value) break;
    out.emplace_back(std::string(name), std::move(*value));
  }
  return out;
}

bool is_launcher_key(std::string_view name) {
  if (name == "MICROSOFT_CLIENT_ID" || name == "MICROSOFT_REDIRECT_PORT" || name == "ORVELLE_API_URL") return true;
#ifdef ORVELLE_TEST_HOOKS
  // Test keys are recognised only in builds that define ORVELLE_TEST_HOOKS; elsewhere they are
  // reported as ignored.
  if (name.starts_with(kTestKeyPrefix)) return true;
#endif
  return false;
}

// As ssh and sudo treat their files: the file and every folder up to "/" are the player's or
// root's, and closed to writing by group and others (a sticky /tmp is still open to others).
std::optional<std::string> untrusted_dotenv(const std::filesystem::path& file, uid_t player) {
  std::error_code ec;
  // Links are resolved first, so the walk covers the folders that really hold the file, not those
  // of a link to it.
  std::filesystem::path path = std::filesystem::canonical(file, ec);
  if (ec) return std::string(kUncheckable);
  for (;;) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::string(kUncheckable);
    if (st.st_uid != player && st.st_uid != 0) return filled(kOtherOwner, "{path}", path.string());
    // Either write bit is enough to refuse: mode 0644 passes, 0664 and 0666 do not.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return filled(kOthersMayWrite, "{path}", path.string());
    // Tested after the checks, so "/" is examined too before the file is accepted.
    if (path == path.parent_path()) return std::nullopt;
    path = path.parent_path();
  }
}

DotenvValues load_dotenv() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return {};
  auto file = find_dotenv(cwd);
  if (!file) return {};
  auto skipped = [&](std::string_view line) { return filled(line, "{file}", file->string()); };
  // Checked before reading, so nothing from a refused file reaches the settings.
  if (auto why = untrusted_dotenv(*file, ::geteuid())) {
    write_stderr_line(filled(skipped(kSkippedLine), "{why}", *why));
    return {};
  }
  auto bytes = read_whole_file(*file);
  if (!bytes) return {};
  DotenvValues values;
  std::string ignored;
  for (auto& [name, value] : parse_dotenv(*bytes)) {
    // Unknown keys are gathered for one message, in file order: A and B give "A, B". Their values
    // are not printed.
    if (!is_launcher_key(name)) {
      if (!ignored.empty()) ignored += ", ";
      ignored += name;
      continue;
    }
    values.emplace(name, std::move(value));  // the first assignment wins, as in the environment
  }
  if (!ignored.empty()) write_stderr_line(filled(skipped(kIgnoredKeysLine), "{names}", ignored));
  return values;
}

}  // namespace orvelle
