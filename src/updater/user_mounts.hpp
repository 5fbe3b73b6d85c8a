// File systems mounted for a user: a removable medium udisks mounted for the player, a
// mount with the "user" or "users" option, FUSE. Owners and modes there are whatever the
// player wrote, on this machine or another, and the player may unmount it and mount
// another in its place: none of its folders is root's.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

// The kernel's table of this process's mounts, and libmount's table of the options it
// keeps for itself (udisks' "uhelper=udisks2", "user=NAME"), which the kernel never sees.
struct MountTables {
  std::filesystem::path mountinfo;
  std::filesystem::path utab;
};
MountTables mount_tables();

// Test-hooks builds only: stand-in tables, or the system's again with nothing.
void set_mount_tables_for_test(std::optional<MountTables> tables);

// Whether the mount that holds `folder` (an absolute path without links) was made for a
// user, from the two tables' texts; absent when no mount of the table holds it.
std::optional<bool> mounted_for_a_user(std::string_view mountinfo, std::string_view utab, std::string_view folder);

// The same decision as a shell condition on the current folder, read from `tables`: true
// only when a mount holds it and that mount is no user's.
std::string not_mounted_for_a_user_test(const MountTables& tables);

}  // namespace orvelle
