// File systems mounted for a user: a removable medium udisks mounted for the player, a
// mount the fstab lets users make ("user", "users", "owner", "group"), FUSE. Owners and
// modes there are whatever the player wrote, on this machine or another, and the player
// may unmount it and mount another in its place: none of its folders is root's.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

// The kernel's table of this process's mounts; libmount's table of the options it keeps
// for itself (udisks' "uhelper=udisks2", "user=NAME"), which the kernel never sees; the
// fstab, whose "users" leaves no trace in either; and, in tests only, a stand-in for the
// kernel's entry of the folder held (/proc/self/fdinfo/N), which names its mount.
struct MountTables {
  std::filesystem::path mountinfo;
  std::filesystem::path utab;
  std::filesystem::path fstab;
  std::optional<std::filesystem::path> fdinfo;
};
MountTables mount_tables();

// Test-hooks builds only: stand-in tables, or the system's again with nothing.
void set_mount_tables_for_test(std::optional<MountTables> tables);

// The texts of the three tables.
struct MountTexts {
  std::string_view mountinfo;
  std::string_view utab;
  std::string_view fstab;
};

// The mount identifier an fdinfo entry names ("mnt_id:"), when it names one.
std::optional<std::string> mount_id_of(std::string_view fdinfo);

// Whether the mount with that identifier was made for a user; absent when the table lists
// no such mount (it was unmounted since it was opened).
std::optional<bool> mounted_for_a_user(const MountTexts& tables, std::string_view mount_id);

// The same decision for the folder at `folder`, opened and read by its mount; absent when
// a table or the folder cannot be read.
std::optional<bool> folder_mounted_for_a_user(const std::filesystem::path& folder);

// The same decision as a shell condition on the folder held as descriptor 3, read from
// `tables`: true only when its mount is listed and is no user's.
std::string not_mounted_for_a_user_test(const MountTables& tables);

}  // namespace orvelle
