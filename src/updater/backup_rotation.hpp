// The backups while a version not yet confirmed stable installs over itself. Its journal
// waits as the previous journal and, once the new installation has made its own backup,
// its backup as the previous backup, until the new version is in place and checked. At
// every step a whole backup of the last stable version stands under a name that the
// journals on disk pair with: install.json with "backup" once its installation made it;
// the previous journal with the previous backup when there is one, else with "backup".
// Each move is flushed before the next, so a power cut keeps that order too.
#pragma once
#include <filesystem>
#include <string_view>
#include <system_error>

#include "updater/txn_journal.hpp"

namespace orvelle {

// Where an installation makes its backup, and where a discarded one waits for its
// removal: never a backup a journal pairs with, and every start and installation removes it.
inline constexpr std::string_view kFreshBackupName = "backup.nouvelle";
inline constexpr std::string_view kPreviousBackupName = "backup.precedente";
inline constexpr std::string_view kPreviousJournalName = "install.json.precedent";

// The unconfirmed version in place installs over itself: its journal becomes the previous one.
std::error_code keep_journal_as_previous(const std::filesystem::path& updater_dir);

// The whole, flushed copy made under kFreshBackupName becomes the backup; the older one
// moves to the previous backup's name first.
std::error_code place_fresh_backup(const std::filesystem::path& updater_dir);

// What stops between these moves left, settled before the journal is read. A previous
// journal without install.json (or after the by-hand line of an installation made over
// the unconfirmed version) is taken back with its backup, so that the start counts it
// and its stable run confirms it. A previous backup without its journal that is the
// signed release install.json replaced (checked with `public_key`), as an earlier
// launcher stopped in its undo left it, goes back under the backup's name. A discarded
// copy that is the signed release the previous journal replaced, as an earlier launcher
// stopped between its exchange of the backups and its rename left it, is kept as the
// previous backup when there is none.
void settle_previous(const std::filesystem::path& updater_dir, std::string_view public_key);

// An installation undone, or its journal dropped, before its version is in place and
// checked: the journal goes, its own backup with it when `own_backup_goes`; the older
// backup and the journal of an unconfirmed version it was installed over come back.
void forget_installation(const std::filesystem::path& updater_dir, bool own_backup_goes);

// Once the new version is in place and checked, the previous journal and its backup go,
// in that order.
void drop_previous(const std::filesystem::path& updater_dir);

}  // namespace orvelle
