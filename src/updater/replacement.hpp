// Putting the new AppDir in the place of the running one (atomic exchange, two moves,
// or a script run with administrator rights) and putting the old one back.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "updater/root_copy.hpp"
#include "updater/txn_journal.hpp"
#include "updater/updater_environment.hpp"

namespace orvelle {

struct InstallContext {
  std::filesystem::path updater_dir;
  std::filesystem::path app;
  std::string from;
  std::string to;
  std::function<void(std::string_view)> log;
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> verify;
  AdminRunner admin;
  bool allow_exchange = true;
  bool writable = true;
  // Checks what the administrator's copies put in place.
  std::string public_key;
  // Whether this process runs the launcher of the AppDir at a path; none: it does not.
  std::function<bool(const std::filesystem::path& app)> runs_from;
};

inline constexpr std::string_view kNoAdminAtStartup = "pas de droits administrateur au démarrage";

std::expected<void, std::string> replace_app(Txn& txn, const InstallContext& context);
// Exchanged atomically, both folders flushed before it answers.
std::error_code swap_paths(const std::filesystem::path& a, const std::filesystem::path& b);
std::string shell_quote(const std::filesystem::path& path);
inline constexpr std::string_view kPkexecPath = "/usr/bin/pkexec";
// pkexec /bin/sh -c SCRIPT.
std::expected<void, std::string> run_as_admin(const std::string& script);
// PROGRAM /bin/sh -c SCRIPT: run_as_admin with pkexec, tests with a stand-in.
std::expected<void, std::string> run_script_as_admin(const std::filesystem::path& program, const std::string& script);
std::expected<void, std::string> no_admin_at_startup(const std::string& script);
// Done only when the tree at the AppDir path equals the backup; nothing in place is
// removed before a whole copy of the old version stands beside it, and nothing moves when
// the backup fails backup_digest.
std::expected<void, std::string> restore_app(const Txn& txn, const AdminRunner& admin, std::string_view public_key);

// Whether lstat of the path gives the journal's old device and inode.
bool holds_old_bundle(const std::filesystem::path& path, const Txn& txn);
// A folder (not a link) equal to the backup, whatever its inode: the backup was copied
// from the old folder, stray files and modes included. Without a backup, the old folder
// itself by device and inode.
bool holds_old_version(const std::filesystem::path& path, const Txn& txn);
// Whether the journal's backup is there (a folder, not a link).
bool backup_present(const Txn& txn);
// The check of the backup before anything puts it back, by hand or not, in every mode:
// root's digest of it, matched to the manifest signed for the journal's `from` release
// (the one the backup carries).
std::expected<RootCopyCheck, std::string> backup_digest(const Txn& txn, std::string_view public_key);

}  // namespace orvelle
