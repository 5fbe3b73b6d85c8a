#include "updater/user_mounts.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"
#include "updater/replacement.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMountInfo = "/proc/self/mountinfo";
constexpr std::string_view kUserSpaceOptions = "/run/mount/utab";

// Root's reading of the two tables, the same rules as below: the mount whose point is the
// longest that holds the folder (the later listed on top of an earlier one), a user's when
// FUSE, or when its options or libmount's for it name a user.
// One line: the by-hand line of update.log carries it.
constexpr std::string_view kAwkProgram =
    "function unesc(s,  r, i, c) { r = \"\"; while ((i = index(s, \"\\\\\")) > 0) { c = substr(s, i + 1, 3); "
    "r = r substr(s, 1, i - 1) (c == \"040\" ? \" \" : c == \"011\" ? \"\\t\" : c == \"012\" ? \"\\n\" : "
    "c == \"134\" ? \"\\\\\" : \"\\\\\" c); s = substr(s, i + 4) } return r s } "
    "function mine(o) { return (\",\" o \",\") ~ /,(uhelper=udisks2|users?|user=[^,]*),/ } "
    "BEGIN { p = ENVIRON[\"P\"] \"/\"; utab = ENVIRON[\"U\"] } "
    "{ m = unesc($5); k = m == \"/\" ? \"/\" : m \"/\"; if (index(p, k) == 1 && length(k) >= n) { n = length(k); "
    "t = m; for (i = 7; i < NF && $i != \"-\"; i++) ; u = $(i + 1) ~ /^fuse/ || mine($6) || mine($(i + 3)) } } "
    "END { if (!n) exit 1; while ((getline l < utab) > 0) { split(l, f, \" \"); g = \"\"; o = \"\"; "
    "for (j in f) { if (f[j] ~ /^TARGET=/) g = unesc(substr(f[j], 8)); if (f[j] ~ /^OPTS=/) o = substr(f[j], 6) } "
    "if (g == t && mine(o)) u = 1 } exit u }";

#ifdef ORVELLE_TEST_HOOKS
std::optional<MountTables>& stand_in() {
  static std::optional<MountTables> tables;
  return tables;
}
#endif

// The tables write a blank, a tab, a line feed and a backslash of a path as \ooo.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto code = text.substr(i + 1, 3);
    char c = code == "040" ? ' ' : code == "011" ? '\t' : code == "012" ? '\n' : code == "134" ? '\\' : 0;
    if (text[i] == '\\' && c) {
      out += c;
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool names_a_user(std::string_view options) {
  for (auto option : split_at(options, ','))
    if (option == "uhelper=udisks2" || option == "user" || option == "users" || option.starts_with("user="))
      return true;
  return false;
}

}  // namespace

MountTables mount_tables() {
#ifdef ORVELLE_TEST_HOOKS
  if (stand_in()) return *stand_in();
#endif
  return {fs::path(kMountInfo), fs::path(kUserSpaceOptions)};
}

void set_mount_tables_for_test([[maybe_unused]] std::optional<MountTables> tables) {
#ifdef ORVELLE_TEST_HOOKS
  stand_in() = std::move(tables);
#endif
}

std::optional<bool> mounted_for_a_user(std::string_view mountinfo, std::string_view utab, std::string_view folder) {
  std::string inside = std::string(folder) + "/";
  std::size_t longest = 0;
  std::string point;
  bool users = false;
  for (auto line : split_at(mountinfo, '\n')) {
    auto fields = split_at(line, ' ');
    if (fields.size() < 10) continue;
    auto mount_point = unescaped(fields[4]);
    auto holds = mount_point == "/" ? std::string("/") : mount_point + "/";
    if (!inside.starts_with(holds) || holds.size() < longest) continue;
    std::size_t dash = 6;
    while (dash + 1 < fields.size() && fields[dash] != "-") ++dash;
    if (fields[dash] != "-" || dash + 3 >= fields.size()) continue;
    longest = holds.size();
    point = mount_point;
    users = fields[dash + 1].starts_with("fuse") || names_a_user(fields[5]) || names_a_user(fields[dash + 3]);
  }
  if (longest == 0) return std::nullopt;
  for (auto line : split_at(utab, '\n')) {
    std::string_view target, options;
    bool has_target = false;
    for (auto field : split_at(line, ' ')) {
      if (field.starts_with("TARGET=")) {
        target = field.substr(7);
        has_target = true;
      } else if (field.starts_with("OPTS=")) {
        options = field.substr(5);
      }
    }
    if (has_target && unescaped(target) == point && names_a_user(options)) users = true;
  }
  return users;
}

std::string not_mounted_for_a_user_test(const MountTables& tables) {
  return fmt::format("P=$(pwd -P) U={} /usr/bin/awk '{}' {}", shell_quote(tables.utab), kAwkProgram,
                     shell_quote(tables.mountinfo));
}

}  // namespace orvelle
