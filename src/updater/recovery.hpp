// The self-update's part of the setup hook: the report of an earlier installer run
// (pending.json), finishing or undoing an interrupted installation (install.json), the
// start count of a new version, and the stable-run confirmation that drops the backup.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_context.hpp"
#include "updater/backup_rotation.hpp"
#include "updater/txn_journal.hpp"
#include "updater/updater_environment.hpp"

namespace orvelle {

inline constexpr std::uint64_t kPendingMarkerMaxAge = 604'800'000;
inline constexpr std::uint32_t kUpdateMaxUnstableStarts = 3;

// Whether every path of the journal is one this launcher writes for its AppDir and
// updater folder (see set_installation_paths): the journal is the player's file, and a
// garbled or planted one must never make a clean-up, a restore or root act elsewhere.
// When they are, the journal's paths are replaced by the launcher's own spelling of them.
bool own_journal_paths(Txn& txn, const std::filesystem::path& updater_dir);

// A journal that fails that check is logged and set aside with its backup, so that
// neither the start nor the next installation stops at it again. Answers whether it was.
bool set_aside_unsafe_journal(Txn& txn, const std::filesystem::path& updater_dir,
                              const std::function<void(std::string_view)>& log);

// The update.log line that says how to put the backup back by hand when no restore could;
// none without a backup that passes backup_digest, as nothing could then go back, nor for
// root below a folder another account can change (folders_above_refusal). The
// commands copy before they remove anything, flush before they move and remove, and do
// nothing once the backup is gone. As root they check the backup as the launcher's restore
// does, and change nothing when it differs.
std::optional<std::string> by_hand_line(const Txn& txn, const std::filesystem::path& updater_dir,
                                        std::string_view public_key);

inline constexpr std::string_view kSetAsideJournalName = "install.json.ecarte";
inline constexpr std::string_view kSetAsideBackupName = "backup.ecarte";

struct RecoveryInput {
  std::filesystem::path updater_dir;
  std::string running_version;
  std::uint64_t now = 0;
  unsigned stable_seconds_shown = 60;
  std::string public_key;  // checks the new AppDir's manifest
  std::optional<std::filesystem::path> app;  // this launcher's AppDir, when it runs from one
  // Whether this process runs the launcher of the AppDir at a path. Only that launcher counts
  // a start of its journal and confirms it: another copy sharing the data folder (a newer one
  // started from the downloads) would drop the backup of a launcher it never ran. None: the
  // tests that stand for no launcher in particular.
  std::function<bool(const std::filesystem::path& app)> runs_from;
};

// What the stable-run confirmation a start schedules may confirm: the journal that start
// counted, and the version it runs. The journal a later installation writes (within the
// minute, by a process whose restart then failed) is another one, whose version never ran.
struct StableMinute {
  std::string from;
  std::string to;
  std::uint64_t startedAt = 0;
  std::string running_version;
  // The version in place calls itself older than the journal's `to` (a release packed
  // under another version than its build's): once it has run the minute, the journal is
  // closed and the backup kept, as nothing will ever run `to`.
  bool calls_itself_older = false;
};

struct RecoveryOutcome {
  std::optional<FailedUpdateRecord> failed;  // what FailedUpdate holds afterwards
  std::optional<StableMinute> confirm;        // the stable-run confirmation is wanted
};

// What an interrupted installation's journal needs, decided by its step and by what the
// AppDir path holds. At start the version check counts the start and asks for the
// stable-run confirmation; before a new installation the bundle in place decides, and a
// restore may use the installation's administrator runner.
enum class RecoveryMoment { start, installation };

enum class Leftover {
  settled,       // the old AppDir no longer depends on the journal: cleaned up or restored
  awaiting,      // a new version in place passed its check and waits for its stable run
  running,       // that version is this launcher: the installation goes on over it
  needs_person,  // the restore failed: update.log says how to put the backup back by hand
  left,          // at start: left as it is, for the next start or installation
};

struct JournalRecovery {
  std::vector<std::string> lines;                               // logged in order by the caller
  std::optional<std::pair<std::string, std::string>> failure;  // {from, to} to report
  std::optional<StableMinute> confirm;
  Leftover leftover = Leftover::left;
  // The version it leaves at the AppDir path, when it knows it: an installation that
  // follows is made from that one, whatever version the process runs.
  std::optional<std::string> in_place;
};

struct JournalRecoveryInput {
  std::filesystem::path updater_dir;
  std::string running_version;
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> verify;
  AdminRunner admin;
  RecoveryMoment moment = RecoveryMoment::start;
  unsigned stable_seconds_shown = 60;
  std::string public_key;  // checks the administrator's copy of the backup
  // This launcher is the one at the journal's AppDir path; not known to the tests that
  // stand for no launcher in particular.
  std::optional<bool> runs_in_place;
  std::optional<std::filesystem::path> running_app;  // the AppDir it runs from, when it does
};

JournalRecovery recover_journal(Txn& txn, const JournalRecoveryInput& input);

// Steps of the hook from the marker to the journal; every line is logged as it says.
// Skipped whole while another launcher holds the updater lock.
RecoveryOutcome recover_at_start(const RecoveryInput& input);

// The hook's whole self-update part: recovery, FailedUpdate, the confirmation task.
void run_update_recovery(AppContext& context);

// After a stable run: when the journal is still the one `minute` was scheduled for, the
// AppDir in place is checked (not at the start, where it would delay the first screen),
// then the journal and the backup go, in that order. Answers the update to report when the
// check failed; then nothing is removed.
std::optional<FailedUpdateRecord> confirm_stable(const std::filesystem::path& updater_dir, std::string_view public_key,
                                                 const StableMinute& minute, std::uint64_t now = 0);
void spawn_confirm_stable(std::filesystem::path updater_dir, std::string public_key, std::chrono::milliseconds delay,
                          StableMinute minute, std::function<void(const FailedUpdateRecord&)> report);

// pending.json's record; none when it is not one.
std::optional<FailedUpdateRecord> decode_marker(std::string_view text);

}  // namespace orvelle
