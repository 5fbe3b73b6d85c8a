#include "updater/user_mounts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"
#include "updater/replacement.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMountInfo = "/proc/self/mountinfo";
constexpr std::string_view kUserSpaceOptions = "/run/mount/utab";
constexpr std::string_view kFstab = "/etc/fstab";
// Root's script holds the AppDir's folder as descriptor 3.
constexpr std::string_view kHeldFolderInfo = "/proc/self/fdinfo/3";

// Root's reading of the tables, the same rules as below: the mount the folder held is on,
// by its identifier, is a user's when FUSE, or when its options, libmount's for it or the
// fstab's for its point name a user; a mount no longer listed is no folder of root's.
// One line: the by-hand line of update.log carries it.
constexpr std::string_view kAwkProgram =
    "function unesc(s,  r, i, c, d) { r = \"\"; while ((i = index(s, \"\\\\\")) > 0) { c = substr(s, i + 1, 3); "
    "d = c == \"040\" ? \" \" : c == \"011\" ? \"\\t\" : c == \"012\" ? \"\\n\" : c == \"134\" ? \"\\\\\" : \"\"; "
    "if (d == \"\") { r = r substr(s, 1, i); s = substr(s, i + 1) } else { r = r substr(s, 1, i - 1) d; "
    "s = substr(s, i + 4) } } return r s } "
    "function mine(o) { return (\",\" o \",\") ~ /,(uhelper=udisks2|users?|owner|group|user=[^,]*),/ } "
    "function bare(p) { while (length(p) > 1 && substr(p, length(p)) == \"/\") p = substr(p, 1, length(p) - 1); "
    "return p } "
    "function field(k,  j) { for (j = 1; j <= n; j++) if (index(f[j], k) == 1) return substr(f[j], length(k) + 1); "
    "return \"\" } "
    "BEGIN { while ((getline l < ENVIRON[\"F\"]) > 0) if (split(l, f) >= 2 && f[1] == \"mnt_id:\") id = f[2]; "
    "if (id == \"\") exit 1; "
    "while ((getline l < ENVIRON[\"M\"]) > 0) { n = split(l, f); if (n < 10 || f[1] != id) continue; "
    "for (i = 7; i < n && f[i] != \"-\"; i++) ; if (f[i] != \"-\" || i + 3 > n) continue; "
    "t = unesc(f[5]); found = 1; u = f[i + 1] ~ /^fuse/ || mine(f[6]) || mine(f[i + 3]) } "
    "if (!found) exit 1; "
    "while ((getline l < ENVIRON[\"U\"]) > 0) { n = split(l, f); g = field(\"ID=\"); "
    "if ((g != \"\" ? g == id : unesc(field(\"TARGET=\")) == t) && mine(field(\"OPTS=\"))) u = 1 } "
    "while ((getline l < ENVIRON[\"T\"]) > 0) { n = split(l, f); "
    "if (n >= 4 && f[1] !~ /^#/ && bare(unesc(f[2])) == t && mine(f[4])) u = 1 } "
    "exit u }";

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

// A line's fields, split at runs of blanks, as awk splits them.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return fields;
    auto end = line.find_first_of(" \t", at);
    fields.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return fields;
    at = end;
  }
}

// The value of the first field named `key` ("KEY="), empty when none.
std::string_view value_of(const std::vector<std::string_view>& fields, std::string_view key) {
  for (auto field : fields)
    if (field.starts_with(key)) return field.substr(key.size());
  return {};
}

bool names_a_user(std::string_view options) {
  for (auto option : split_at(options, ','))
    if (option == "uhelper=udisks2" || option == "user" || option == "users" || option == "owner" ||
        option == "group" || option.starts_with("user="))
      return true;
  return false;
}

// A mount point as the fstab may write it, with trailing "/"s.
std::string bare(std::string point) {
  while (point.size() > 1 && point.ends_with('/')) point.pop_back();
  return point;
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

MountTables mount_tables() {
#ifdef ORVELLE_TEST_HOOKS
  if (stand_in()) return *stand_in();
#endif
  return {fs::path(kMountInfo), fs::path(kUserSpaceOptions), fs::path(kFstab), std::nullopt};
}

void set_mount_tables_for_test([[maybe_unused]] std::optional<MountTables> tables) {
#ifdef ORVELLE_TEST_HOOKS
  stand_in() = std::move(tables);
#endif
}

std::optional<std::string> mount_id_of(std::string_view fdinfo) {
  std::optional<std::string> id;
  for (auto line : split_at(fdinfo, '\n')) {
    auto fields = fields_of(line);
    if (fields.size() >= 2 && fields[0] == "mnt_id:") id = std::string(fields[1]);
  }
  return id;
}

std::optional<bool> mounted_for_a_user(const MountTexts& tables, std::string_view mount_id) {
  std::optional<std::string> point;
  bool users = false;
  for (auto line : split_at(tables.mountinfo, '\n')) {
    auto fields = fields_of(line);
    if (fields.size() < 10 || fields[0] != mount_id) continue;
    std::size_t dash = 6;
    while (dash + 1 < fields.size() && fields[dash] != "-") ++dash;
    if (fields[dash] != "-" || dash + 3 >= fields.size()) continue;
    point = unescaped(fields[4]);
    users = fields[dash + 1].starts_with("fuse") || names_a_user(fields[5]) || names_a_user(fields[dash + 3]);
  }
  if (!point) return std::nullopt;
  // libmount's line for this mount: by its identifier when it writes one, else by its point.
  for (auto line : split_at(tables.utab, '\n')) {
    auto fields = fields_of(line);
    auto id = value_of(fields, "ID=");
    bool this_mount = id.empty() ? unescaped(value_of(fields, "TARGET=")) == *point : id == mount_id;
    if (this_mount && names_a_user(value_of(fields, "OPTS="))) users = true;
  }
  // The fstab's entry for its point, as mount reads it when a user asks for it.
  for (auto line : split_at(tables.fstab, '\n')) {
    auto fields = fields_of(line);
    if (fields.size() >= 4 && !fields[0].starts_with('#') && bare(unescaped(fields[1])) == *point &&
        names_a_user(fields[3]))
      users = true;
  }
  return users;
}

std::optional<bool> folder_mounted_for_a_user(const fs::path& folder) {
  auto tables = mount_tables();
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto fdinfo = read_text(tables.fdinfo ? *tables.fdinfo : fs::path(fmt::format("/proc/self/fdinfo/{}", fd)));
  ::close(fd);
  auto id = fdinfo ? mount_id_of(*fdinfo) : std::nullopt;
  auto mountinfo = read_text(tables.mountinfo);
  if (!id || !mountinfo) return std::nullopt;
  auto utab = read_text(tables.utab).value_or(std::string());
  auto fstab = read_text(tables.fstab).value_or(std::string());
  return mounted_for_a_user({*mountinfo, utab, fstab}, *id);
}

std::string not_mounted_for_a_user_test(const MountTables& tables) {
  return fmt::format("F={} M={} U={} T={} /usr/bin/awk '{}'",
                     shell_quote(tables.fdinfo ? *tables.fdinfo : fs::path(kHeldFolderInfo)),
                     shell_quote(tables.mountinfo), shell_quote(tables.utab), shell_quote(tables.fstab), kAwkProgram);
}

}  // namespace orvelle
