#include "updater/backup_rotation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "updater/archive_checks.hpp"
#include "updater/disk_flush.hpp"
#include "updater/fault_points.hpp"
#include "updater/root_copy.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalName = "install.json";
constexpr std::string_view kBackupName = "backup";

bool present(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A move inside the updater folder, on the disk before the next step.
std::error_code move(const fs::path& dir, std::string_view from, std::string_view to, std::string_view point) {
  if (::rename((dir / from).c_str(), (dir / to).c_str()) != 0) return {errno, std::system_category()};
  flush_folder(dir);
  return fault_point(point);
}

// The previous backup back under the backup's name, what stood there set aside first.
std::error_code previous_backup_back(const fs::path& dir) {
  if (!present(dir / kPreviousBackupName)) return {};
  if (present(dir / kBackupName)) {
    remove_tree(dir / kFreshBackupName);
    if (auto ec = move(dir, kBackupName, kFreshBackupName, "backup.discard")) return ec;
  }
  return move(dir, kPreviousBackupName, kBackupName, "previous.backup.back");
}

// Whether `slot` holds, whole, the signed release that `txn` replaced.
bool holds_release_replaced(const fs::path& slot, const Txn& txn, std::string_view public_key) {
  return root_copy_digest(slot / txn.backup.filename(), public_key, txn.from).has_value();
}

// An earlier launcher exchanged its fresh backup with the older one, then renamed the
// older one to the previous backup's name: stopped in between, the last stable version
// waits under the discarded copy's name, which every start removes.
void keep_exchanged_previous(const fs::path& dir, std::string_view public_key) {
  if (present(dir / kPreviousBackupName) || !present(dir / kFreshBackupName)) return;
  auto previous = read_txn(dir, kPreviousJournalName);
  if (previous && holds_release_replaced(dir / kFreshBackupName, *previous, public_key))
    (void)move(dir, kFreshBackupName, kPreviousBackupName, "exchanged.backup.kept");
}

}  // namespace

std::error_code keep_journal_as_previous(const fs::path& dir) {
  return move(dir, kJournalName, kPreviousJournalName, "journal.previous");
}

std::error_code place_fresh_backup(const fs::path& dir) {
  if (present(dir / kBackupName)) {
    // Without a previous journal, a previous backup is no one's; with one, the move
    // below fails rather than put another backup in its place.
    if (!present(dir / kPreviousJournalName)) remove_tree(dir / kPreviousBackupName);
    if (auto ec = move(dir, kBackupName, kPreviousBackupName, "backup.aside")) return ec;
  }
  return move(dir, kFreshBackupName, kBackupName, "backup.place");
}

void take_back_previous(const fs::path& dir) {
  // Never over a journal; a stop anywhere below leaves a state that this finishes.
  if (present(dir / kJournalName) || previous_backup_back(dir)) return;
  // The journal last: until here, the previous journal pairs with the previous backup.
  if (present(dir / kPreviousJournalName) && move(dir, kPreviousJournalName, kJournalName, "previous.journal.back"))
    return;
  remove_tree(dir / kFreshBackupName);
}

void forget_installation(const fs::path& dir, bool own_backup_goes) {
  // The journal first: the previous journal, or none, then says what the backups are.
  delete_txn(dir);
  if (present(dir / kPreviousJournalName) || present(dir / kPreviousBackupName)) return take_back_previous(dir);
  if (own_backup_goes) remove_tree(dir / kBackupName);
}

void settle_previous(const fs::path& dir, std::string_view public_key) {
  keep_exchanged_previous(dir, public_key);
  take_back_previous(dir);
  if (present(dir / kPreviousJournalName) || !present(dir / kPreviousBackupName)) return;
  auto txn = read_txn(dir);
  if (!txn || txn->step < TxnStep::backed_up) return;
  if (holds_release_replaced(dir / kPreviousBackupName, *txn, public_key) && !previous_backup_back(dir))
    remove_tree(dir / kFreshBackupName);
}

void drop_previous(const fs::path& dir) {
  if (::unlink((dir / kPreviousJournalName).c_str()) == 0) {
    flush_folder(dir);
    fault_point("previous.journal.drop");
  }
  remove_tree(dir / kPreviousBackupName);
}

}  // namespace orvelle
