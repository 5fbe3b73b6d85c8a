/*
 * Reads and orders version texts in two ways. parse_version drops any suffix and keeps three
 * numbers, which version_at_least compares; parse_semver checks the whole text and keeps the
 * pre-release parts, which semver_compare needs for precedence. Text that does not parse gives
 * none, except in version_at_least, which falls back to equality.
 */
#include "updater/versions.hpp"

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace orvelle {
namespace {

std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

bool is_identifier(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  return true;
}

// True for an empty text as well; decimal is what refuses an empty number.
bool all_digits(std::string_view part) {
  for (char c : part)
    if (c < '0' || c > '9') return false;
  return true;
}

struct Semver {
  std::array<std::uint64_t, 3> core;
  // Views into the parsed text, which must outlive this.
  std::vector<std::string_view> pre;
};

std::optional<Semver> parse_semver(std::string_view text) {
  // The "+" is cut first because build metadata may hold a "-": 1.0.0+a-b has no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split_at(text.substr(plus + 1), '.'))
      if (!is_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Semver v{};
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = split_at(text.substr(dash + 1), '.');
    // "0" and "0a" pass, "01" does not: numeric parts may have no leading zero.
    for (auto part : v.pre)
      if (!is_identifier(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto parts = split_at(text, '.');
  if (parts.size() != 3) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!all_digits(parts[i]) || (parts[i].size() > 1 && parts[i][0] == '0')) return std::nullopt;
    auto n = decimal(parts[i]);
    if (!n) return std::nullopt;
    v.core[i] = *n;
  }
  return v;
}

}  // namespace

std::optional<std::array<std::uint64_t, 3>> parse_version(std::string_view text) {
  text = text.substr(0, text.find_first_of("-+"));
  auto parts = split_at(text, '.');
  if (parts.size() != 3) return std::nullopt;
  std::array<std::uint64_t, 3> numbers{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!all_digits(parts[i])) return std::nullopt;
    auto n = decimal(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  return numbers;
}

bool version_at_least(std::string_view a, std::string_view b) {
  auto x = parse_version(a);
  auto y = parse_version(b);
  // Suffixes do not count: 1.2.3-beta is at least 1.2.3.
  if (x && y) return *x >= *y;
  return a == b;
}

std::optional<int> semver_compare(std::string_view a, std::string_view b) {
  auto x = parse_semver(a);
  auto y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  if (x->core != y->core) return x->core < y->core ? -1 : 1;
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i) {
    auto p = x->pre[i], q = y->pre[i];
    if (p == q) continue;
    bool pn = all_digits(p), qn = all_digits(q);
    if (pn && qn) {
      // With no leading zeros, the longer number is the larger: 9 comes before 10, at any length
      // and without overflow.
      if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
      return p < q ? -1 : 1;
    }
    // A numeric part sorts below one with letters: 1.0.0-1 comes before 1.0.0-a.
    if (pn != qn) return pn ? -1 : 1;
    return p < q ? -1 : 1;
  }
  // All shared parts are equal, so the shorter list comes first: 1.0.0-rc before 1.0.0-rc.1.
  if (x->pre.size() == y->pre.size()) return 0;
  return x->pre.size() < y->pre.size() ? -1 : 1;
}

}  // namespace orvelle
