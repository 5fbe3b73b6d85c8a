#include "app/dotenv.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "core/text.hpp"
#include "platform/file_read.hpp"

namespace orvelle {

// No Debian package offers a C++ .env reader; the format is small enough to read here.

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start) {
  std::filesystem::path dir = start;
  while (true) {
    std::filesystem::path candidate = dir / ".env";
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) return candidate;
    } else if (errno != ENOENT) {
      return std::nullopt;
    }
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

namespace {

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
  if (v.empty()) return std::string();
  char quote = v.front();
  if (quote == '"' || quote == '\'') {
    std::string out;
    std::size_t i = 1;
    for (; i < v.size(); ++i) {
      char c = v[i];
      if (c == quote) break;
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
    if (!is_valid_utf8(line)) break;
    std::string_view l = trim_blanks(line);
    if (l.empty() || l.front() == '#') continue;
    if (l.starts_with("export ")) l = trim_blanks(l.substr(7));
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

void load_dotenv() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return;
  auto file = find_dotenv(cwd);
  if (!file) return;
  auto bytes = read_whole_file(*file);
  if (!bytes) return;
  for (const auto& [name, value] : parse_dotenv(*bytes)) {
    const char* existing = std::getenv(name.c_str());
    if (existing != nullptr && is_valid_utf8(existing)) continue;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

}  // namespace orvelle
