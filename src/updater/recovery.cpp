#include "updater/recovery.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/json_record.hpp"
#include "core/launcher_log.hpp"
#include "core/tasks.hpp"
#include "core/text.hpp"
#include "platform/file_read.hpp"
#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/replacement.hpp"
#include "updater/root_copy.hpp"
#include "updater/update_check.hpp"
#include "updater/update_log.hpp"
#include "updater/updater_lock.hpp"
#include "updater/updater_environment.hpp"
#include "updater/versions.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarkerTooOld = "marqueur de mise à jour trop ancien, oublié.";
constexpr std::string_view kMarkerSucceeded = "réussie : {} → {} (version installée : {}, {} s après la demande).";
constexpr std::string_view kMarkerFailed =
    "ÉCHEC : l'installateur de {} → {} a été lancé mais la version installée est toujours {}.";
constexpr std::string_view kBeforeSwap =
    "installation {} interrompue avant le remplacement ({}) : ancienne version intacte, nettoyage.";
constexpr std::string_view kJustBeforeSwap =
    "installation {} interrompue juste avant le remplacement : ancienne version en place, nettoyage.";
constexpr std::string_view kRestored = "installation {} interrompue pendant le remplacement : ancienne version restaurée dans {}.";
constexpr std::string_view kRestoreFailed =
    "ÉCHEC : application absente après une installation interrompue, restauration impossible ({}). Sauvegarde : {}";
constexpr std::string_view kRestoreFailedAppInPlace =
    "ÉCHEC : ancienne version non remise en place après une installation interrompue ({}) ; la version en place "
    "reste. Sauvegarde : {}";
constexpr std::string_view kCheckingApp = "remplacement {} terminé avant l'interruption : vérification de l'application.";
constexpr std::string_view kBadSignatureBackupKept = "ÉCHEC : signature de la nouvelle version invalide ({}). Sauvegarde conservée : {}";
constexpr std::string_view kAwaiting =
    "mise à jour {} installée : sauvegarde gardée jusqu'à {} s de fonctionnement stable (démarrage {}).";
constexpr std::string_view kUnstable =
    "ATTENTION : la version {} n'a pas confirmé un démarrage stable en {} démarrages ; sauvegarde de l'ancienne "
    "conservée : {}";
constexpr std::string_view kByHand =
    "Pour remettre l'ancienne version à la main (voir DISTRIBUTION.md), fermez le launcher puis lancez : {}";
constexpr std::string_view kSetAside =
    "journal d'installation {} mis de côté : {}. Journal et sauvegarde gardés dans {} et {}.";
constexpr std::string_view kAppPathInvalid = "chemin de l'application invalide ({})";
constexpr std::string_view kWorkFolderOutside = "dossier de travail hors des dossiers de mise à jour ({})";
constexpr std::string_view kForeignPath = "chemin que ce launcher n'écrit pas ({})";
constexpr std::string_view kRootLeftover =
    "copie administrateur interrompue laissée à côté de l'application : {} (la prochaine mise à jour avec les droits "
    "administrateur la supprime).";
constexpr std::string_view kRootOldApp =
    "ancienne application laissée de côté par une mise à jour administrateur : {} (la prochaine mise à jour avec "
    "les droits administrateur la supprime).";
constexpr std::string_view kOlderLauncher = "mise à jour {} en place mais ce launcher est en version {} : laissée telle quelle.";
constexpr std::string_view kOlderSettled =
    "mise à jour {} en place et stable mais ce launcher est en version {} : ce launcher est gardé tel quel et le "
    "journal est clos ; la sauvegarde de la version remplacée reste dans {} jusqu'à la prochaine installation.";
constexpr std::string_view kNotThisLauncher =
    "mise à jour {} de {} laissée au launcher de cette application : celui-ci tourne d'ailleurs{}.";
constexpr std::string_view kConfirmed = "version {} confirmée stable : sauvegarde de l'ancienne supprimée.";
constexpr std::string_view kRecoverySkipped = "reprise au démarrage non faite : {}.";
constexpr std::string_view kConfirmSkipped = "confirmation du fonctionnement stable non faite : {}.";
// pending.json holds two versions and a time.
constexpr std::size_t kMaxPendingBytes = 64 * 1024;

void rewrite_marker(const fs::path& dir, const FailedUpdateRecord& marker) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return;
  Json json = {{"from", marker.from}, {"to", marker.to}, {"startedAt", marker.startedAt}, {"reported", marker.reported}};
  auto tmp = dir / "pending.json.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << write_json_compact(json))) return;
  }
  ::unlink((dir / "pending.json").c_str());
  ::rename(tmp.c_str(), (dir / "pending.json").c_str());
}

enum class AppState { missing, old, other };

AppState app_state(const Txn& txn) {
  struct stat st {};
  if (::lstat(txn.app.c_str(), &st) != 0) return AppState::missing;
  return holds_old_version(txn.app, txn) ? AppState::old : AppState::other;
}

std::string text_of(const fs::path& path) { return utf8_lossy(path.native()); }

// The same place, by name or, for a path written through a link, by device and inode; a
// place that does not exist yet by its name under the same folder.
bool same_place(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (a == b || (a.is_absolute() && fs::equivalent(a, b, ec))) return true;
  if (!a.is_absolute() || a.filename() != b.filename() || a == a.parent_path()) return false;
  if (fs::symlink_status(a, ec).type() != fs::file_type::not_found ||
      fs::symlink_status(b, ec).type() != fs::file_type::not_found)
    return false;
  return same_place(a.parent_path(), b.parent_path());
}

// Why the journal's paths are not the ones this launcher writes, or none: then they are
// set to the launcher's own spelling.
std::optional<std::string> foreign_paths(Txn& txn, const fs::path& updater_dir) {
  auto app_name = txn.app.filename().native();
  if (!txn.app.is_absolute() || !app_name.ends_with(".AppDir"))
    return fmt::format(fmt::runtime(kAppPathInvalid), text_of(txn.app));
  // The name alone is checked, so a "." or ".." in the parent only names the same folder.
  bool writable = txn.mode != TxnMode::admin;
  std::string prefix = writable ? "." + app_name + ".maj-" : "travail-";
  auto name = txn.staging.filename().native();
  auto folder = writable ? txn.app.parent_path() : updater_dir;
  if (!name.starts_with(prefix) || !is_installation_tag(name.substr(prefix.size())) ||
      !same_place(txn.staging.parent_path(), folder))
    return fmt::format(fmt::runtime(kWorkFolderOutside), text_of(txn.staging));
  Txn own = txn;
  set_installation_paths(own, txn.app, updater_dir, name.substr(prefix.size()), writable);
  // The unpacked AppDir keeps the archive's name, which may differ from the installed one's.
  auto unpacked = txn.newApp.filename().native();
  if (!unpacked.ends_with(".AppDir") || !same_place(txn.newApp.parent_path(), own.newApp.parent_path()))
    return fmt::format(fmt::runtime(kForeignPath), text_of(txn.newApp));
  for (const auto& [given, expected] : {std::pair{&txn.oldSlot, &own.oldSlot}, std::pair{&txn.backup, &own.backup}})
    if (!same_place(*given, *expected)) return fmt::format(fmt::runtime(kForeignPath), text_of(*given));
  txn.staging = own.staging;
  txn.newApp = own.newApp.parent_path() / unpacked;
  txn.oldSlot = own.oldSlot;
  txn.backup = own.backup;
  return std::nullopt;
}

// The journal the start counted, run for the minute by a version at least its own: not
// one an installation wrote since, whose version has never started.
bool scheduled_for(const Txn& txn, const StableMinute& minute) {
  return txn.from == minute.from && txn.to == minute.to && txn.startedAt == minute.startedAt && txn.starts >= 1 &&
         (minute.calls_itself_older || version_at_least(minute.running_version, txn.to));
}

}  // namespace

std::optional<FailedUpdateRecord> decode_marker(std::string_view text) {
  auto json = parse_json_strict(text, {.max_depth = 8});
  if (!json || !json->is_object()) return std::nullopt;
  auto from = required<std::string>(*json, "from");
  auto to = required<std::string>(*json, "to");
  auto started = required<std::uint64_t>(*json, "startedAt");
  auto reported = defaulted<bool>(*json, "reported", false);
  if (!from || !to || !started || !reported) return std::nullopt;
  return FailedUpdateRecord{*from, *to, *started, *reported};
}

bool own_journal_paths(Txn& txn, const fs::path& updater_dir) { return !foreign_paths(txn, updater_dir); }

std::optional<std::string> by_hand_line(const Txn& txn, const fs::path& dir, std::string_view public_key) {
  if (!backup_present(txn)) return std::nullopt;
  auto digest = backup_digest(txn, public_key);
  if (!digest) return std::nullopt;
  auto backup = shell_quote(txn.backup);
  auto real_folder = real_folder_test(txn.backup);
  auto forget = fmt::format("rm -rf {} && rm -f {}", shell_quote(txn.staging), shell_quote(dir / "install.json"));
  if (txn.mode == TxnMode::admin) {
    // Root's script would refuse to act there; the restore's failure already says why.
    if (folders_above_refusal(txn.app)) return std::nullopt;
    // One administrator prompt for root's own restore, with the launcher's check of the
    // backup carried in it: a backup changed since matches the digest no more, so the
    // line then changes nothing.
    auto as_root = root_restore_script(txn.app, txn.oldSlot, txn.backup, *digest);
    return fmt::format(fmt::runtime(kByHand), fmt::format("{} && pkexec /bin/sh -c {} && {}", real_folder,
                                                          shell_quote(fs::path(as_root)), forget));
  }
  // The commands as the player types them: the backup copied beside the AppDir and
  // flushed, what stands there set aside, the copy renamed in and flushed, and only then
  // the removals; `test -d` first, so that a line run again once the backup is gone does
  // nothing.
  constexpr std::string_view kCommands =
      "{5} && rm -rf {1} && cp -a {0} {1} && sync -f {1} && "
      "{{ test ! -e {2} && test ! -L {2} || {{ rm -rf {3} && mv -T {2} {3}; }}; }} && mv -T {1} {2} && sync -f {2} && "
      "rm -rf {3} && {4}";
  return fmt::format(fmt::runtime(kByHand),
                     fmt::format(fmt::runtime(kCommands), backup, shell_quote(beside_app(txn.app, "restauree")),
                                 shell_quote(txn.app), shell_quote(beside_app(txn.app, "ecartee")), forget,
                                 real_folder));
}

bool set_aside_unsafe_journal(Txn& txn, const fs::path& dir, const std::function<void(std::string_view)>& log) {
  auto reason = foreign_paths(txn, dir);
  if (!reason) return false;
  // Nothing it names is touched; the backup goes with it, out of the next installation's
  // way, under names no earlier set-aside holds.
  fs::path journal, backup;
  for (int n = 1;; ++n) {
    auto suffix = n == 1 ? std::string() : fmt::format("-{}", n);
    journal = dir / (std::string(kSetAsideJournalName) + suffix);
    backup = dir / (std::string(kSetAsideBackupName) + suffix);
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0 && ::lstat(backup.c_str(), &st) != 0) break;
  }
  std::error_code ec;
  if (fs::exists(dir / "backup", ec)) fs::rename(dir / "backup", backup, ec);
  fs::rename(dir / "install.json", journal, ec);
  log(fmt::format(fmt::runtime(kSetAside), txn.label(), *reason, text_of(journal), text_of(backup)));
  return true;
}

JournalRecovery recover_journal(Txn& txn, const JournalRecoveryInput& input) {
  const fs::path& dir = input.updater_dir;
  bool installing = input.moment == RecoveryMoment::installation;
  JournalRecovery done;
  auto label = txn.label();
  auto backup = text_of(txn.backup);
  auto clean_up = [&] {
    remove_tree(txn.staging);
    remove_tree(dir / kFreshBackupName);
    // Before "BackedUp" the backup is an older one that this installation was to replace
    // once its own exists: it goes at the next installation.
    forget_installation(dir, txn.step >= TxnStep::backed_up);
    done.leftover = Leftover::settled;
    done.in_place = txn.from;
  };
  auto restore = [&] {
    if (auto restored = restore_app(txn, input.admin, input.public_key); restored) {
      done.lines.push_back(fmt::format(fmt::runtime(kRestored), label, text_of(txn.app)));
      remove_tree(txn.staging);
      forget_installation(dir, false);
      done.leftover = Leftover::settled;
      done.in_place = txn.from;
    } else {
      struct stat st {};
      bool absent = ::lstat(txn.app.c_str(), &st) != 0;
      done.lines.push_back(
          fmt::format(fmt::runtime(absent ? kRestoreFailed : kRestoreFailedAppInPlace), restored.error(), backup));
      if (auto by_hand = by_hand_line(txn, dir, input.public_key)) {
        done.lines.push_back(*by_hand);
        done.leftover = Leftover::needs_person;
      } else if (installing) {
        // No backup that may go back: what stands at the AppDir path is the current version.
        remove_tree(txn.staging);
        delete_txn(dir);
        done.leftover = Leftover::settled;
      }
    }
    done.failure = {txn.from, txn.to};
  };
  auto refused_in_place = [&](const std::string& why) {
    // Nothing may ever confirm a version that failed its check: the journal, the work
    // folder (it may hold the old AppDir) and the backup stay.
    done.lines.push_back(fmt::format(fmt::runtime(kBadSignatureBackupKept), why, backup));
    done.failure = {txn.from, txn.to};
  };
  auto count_start = [&](bool calls_itself_older = false) {
    txn.step = TxnStep::awaiting_stable;
    txn.starts += 1;
    (void)write_txn(dir, txn);
    drop_previous(dir);
    if (txn.starts < kUpdateMaxUnstableStarts) {
      if (!calls_itself_older)
        done.lines.push_back(fmt::format(fmt::runtime(kAwaiting), label, input.stable_seconds_shown, txn.starts));
    } else {
      done.lines.push_back(fmt::format(fmt::runtime(kUnstable), txn.to, txn.starts, backup));
      if (!done.failure) done.failure = {txn.from, txn.to};
    }
    done.confirm = StableMinute{txn.from, txn.to, txn.startedAt, input.running_version, calls_itself_older};
  };
  // Another version than the old one stands at the AppDir path.
  auto version_check = [&] {
    bool finishing = txn.step != TxnStep::awaiting_stable;
    // Another copy of the launcher sharing the data folder neither counts nor confirms it.
    if (!installing && input.runs_in_place == false) {
      auto from_where = input.running_app ? fmt::format(" ({})", text_of(*input.running_app)) : std::string();
      done.lines.push_back(fmt::format(fmt::runtime(kNotThisLauncher), label, text_of(txn.app), from_where));
      return;
    }
    if (!installing && !version_at_least(input.running_version, txn.to)) {
      done.lines.push_back(fmt::format(fmt::runtime(kOlderLauncher), label, input.running_version));
      // Only a journal the installation finished (its AppDir passed its check then), started
      // from that AppDir.
      if (!finishing && input.runs_in_place == true) count_start(true);
      return;
    }
    // Checked by the stable-run confirmation, before it drops the backup: the whole
    // bundle read here would delay the first screen of every start.
    if (!installing && !finishing) return count_start();
    if (finishing) done.lines.push_back(fmt::format(fmt::runtime(kCheckingApp), label));
    if (auto valid = input.verify(txn.app); !valid) {
      refused_in_place(valid.error());
      // An installation puts the old version back with its own rights, then goes on.
      if (installing) restore();
      return;
    }
    if (finishing) remove_tree(txn.staging);
    if (!installing) return count_start();
    if (!backup_present(txn)) {
      // Nothing to put back: the version in place, passing its check, is the current one.
      remove_tree(txn.staging);
      delete_txn(dir);
      done.leftover = Leftover::settled;
      done.in_place = txn.to;
      return;
    }
    if (txn.starts >= kUpdateMaxUnstableStarts) {
      // Never stable: the old version comes back before anything else is installed.
      done.lines.push_back(fmt::format(fmt::runtime(kUnstable), txn.to, txn.starts, backup));
      return restore();
    }
    // It runs and installs: its own backup replaces the older one once made. An older
    // previous journal and backup, left by a stop, go first: it is in place and checked.
    if (input.runs_in_place == true) {
      drop_previous(dir);
      done.leftover = Leftover::running;
      done.in_place = input.running_version;
      return;
    }
    // Kept with its backup until the new version has run long enough.
    txn.step = TxnStep::awaiting_stable;
    (void)write_txn(dir, txn);
    drop_previous(dir);
    done.leftover = Leftover::awaiting;
  };

  AppState state = app_state(txn);
  switch (txn.step) {
    case TxnStep::prepared:
    case TxnStep::extracted:
    case TxnStep::checked:
      done.lines.push_back(fmt::format(fmt::runtime(kBeforeSwap), label, txn_step_display_name(txn.step)));
      clean_up();
      break;
    case TxnStep::backed_up:
    case TxnStep::swapping:
      // From here the backup is whole: it is dropped only with the old version in place.
      if (state == AppState::old) {
        done.lines.push_back(txn.step == TxnStep::backed_up
                                 ? fmt::format(fmt::runtime(kBeforeSwap), label, txn_step_display_name(txn.step))
                                 : fmt::format(fmt::runtime(kJustBeforeSwap), label));
        clean_up();
      } else if (state == AppState::missing) {
        restore();
      } else {
        version_check();
      }
      break;
    case TxnStep::swapped:
    case TxnStep::awaiting_stable:
      // Whatever the journal says, a missing AppDir or the old one in place is not an
      // installed new version: the old one is put back, or is already.
      if (state == AppState::other) version_check();
      else restore();
      break;
  }
  return done;
}

RecoveryOutcome recover_at_start(const RecoveryInput& input) {
  const fs::path& dir = input.updater_dir;
  RecoveryOutcome outcome;
  // No updater folder: nothing to recover, and no folder made for a lock.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return outcome;
  auto lock = try_lock_updater(dir);
  if (!lock) {
    // The launcher holding it does the recovery; a lock that fails needs the player.
    auto line = fmt::format(fmt::runtime(kRecoverySkipped), lock.error().text);
    if (lock.error().held) append_updater_log_line(dir, line);
    else log_update_event(dir, line);
    return outcome;
  }
  auto log = [&](std::string_view line) { log_update_event(dir, line); };

  // The report of an earlier installer run.
  if (auto text = read_whole_file(dir / "pending.json", kMaxPendingBytes)) {
    if (auto marker = decode_marker(*text)) {
      std::uint64_t age = input.now > marker->startedAt ? input.now - marker->startedAt : 0;
      if (age > kPendingMarkerMaxAge) {
        append_updater_log_line(dir, kMarkerTooOld);
        ::unlink((dir / "pending.json").c_str());
      } else if (version_at_least(input.running_version, marker->to)) {
        log(fmt::format(fmt::runtime(kMarkerSucceeded), marker->from, marker->to, input.running_version, age / 1000));
        ::unlink((dir / "pending.json").c_str());
      } else {
        if (!marker->reported) {
          log(fmt::format(fmt::runtime(kMarkerFailed), marker->from, marker->to, input.running_version));
          marker->reported = true;
          rewrite_marker(dir, *marker);
        }
        marker->reported = true;
        outcome.failed = *marker;
      }
    }
  }

  settle_previous(dir, input.public_key);
  auto txn = read_txn(dir);
  if (txn && set_aside_unsafe_journal(*txn, dir, log)) txn.reset();
  // What stopped administrator steps left takes room beside the AppDir until the next one;
  // the old AppDir the journal may still put back is not left over.
  if (input.app)
    for (const auto& left : root_leftovers(*input.app, txn ? txn->oldSlot : fs::path()))
      log(fmt::format(fmt::runtime(left.kind == RootLeftover::Kind::copy ? kRootLeftover : kRootOldApp),
                      text_of(left.path)));
  if (!txn) return outcome;
  auto key = input.public_key;
  auto done = recover_journal(*txn, {.updater_dir = dir,
                                     .running_version = input.running_version,
                                     .verify = [key](const fs::path& app) { return verify_bundle(app, key); },
                                     .admin = no_admin_at_startup,
                                     .moment = RecoveryMoment::start,
                                     .stable_seconds_shown = input.stable_seconds_shown,
                                     .public_key = input.public_key,
                                     .runs_in_place = input.runs_from ? std::optional(input.runs_from(txn->app))
                                                                      : std::nullopt,
                                     .running_app = input.app});
  for (const auto& line : done.lines) log(line);
  if (done.failure && !outcome.failed)
    outcome.failed = FailedUpdateRecord{done.failure->first, done.failure->second, input.now, true};
  outcome.confirm = done.confirm;
  return outcome;
}

void run_update_recovery(AppContext& context) {
  auto dir = updater_dir(context.folders);
  if (!dir) return;
  const auto& environment = updater_environment(context);
  auto app = environment.executable ? app_bundle_path(*environment.executable) : std::nullopt;
  // Without its own executable, this process runs no AppDir's launcher.
  auto runs_from = environment.runs_from ? environment.runs_from : [](const fs::path&) { return false; };
  auto outcome = recover_at_start({*dir, environment.running_version, now_millis(),
                                   environment.stable_seconds_shown, environment.public_key, app, runs_from});
  {
    std::lock_guard guard(context.failed.lock);
    context.failed.record = outcome.failed;
  }
  if (outcome.confirm)
    spawn_confirm_stable(*dir, environment.public_key, environment.stable_delay, *outcome.confirm,
                         [&context](const FailedUpdateRecord& failed) {
                           std::lock_guard guard(context.failed.lock);
                           if (!context.failed.record) context.failed.record = failed;
                         });
}

std::optional<FailedUpdateRecord> confirm_stable(const fs::path& dir, std::string_view public_key,
                                                 const StableMinute& minute, std::uint64_t now) {
  // Another launcher recovering or installing now owns the journal; the next start
  // schedules the confirmation again.
  auto lock = try_lock_updater(dir);
  if (!lock) {
    if (!lock.error().held) log_update_event(dir, fmt::format(fmt::runtime(kConfirmSkipped), lock.error().text));
    return std::nullopt;
  }
  auto txn = read_txn(dir);
  if (!txn || txn->step != TxnStep::awaiting_stable || !scheduled_for(*txn, minute)) return std::nullopt;
  if (auto valid = verify_bundle(txn->app, public_key); !valid) {
    // Never confirmed: the journal and the backup stay, as the next start and
    // installation expect them.
    log_update_event(dir, fmt::format(fmt::runtime(kBadSignatureBackupKept), valid.error(), text_of(txn->backup)));
    return FailedUpdateRecord{txn->from, txn->to, now, true};
  }
  // An older journal left by a stop goes before the one that makes it older. Then the
  // journal before its backup: a backup without its journal is harmless and goes at the
  // next installation, a journal without its backup would ask for a restore that cannot be.
  drop_previous(dir);
  delete_txn(dir);
  if (own_journal_paths(*txn, dir)) remove_tree(txn->staging);
  if (minute.calls_itself_older) {
    // The launcher in place is kept; so is the version it replaced, until the next
    // installation's own backup takes its place.
    log_update_event(dir, fmt::format(fmt::runtime(kOlderSettled), txn->label(), minute.running_version,
                                      text_of(txn->backup)));
    return std::nullopt;
  }
  remove_tree(dir / "backup");
  log_update_event(dir, fmt::format(fmt::runtime(kConfirmed), txn->to));
  return std::nullopt;
}

void spawn_confirm_stable(fs::path dir, std::string public_key, std::chrono::milliseconds delay, StableMinute minute,
                          std::function<void(const FailedUpdateRecord&)> report) {
  spawn_task([dir = std::move(dir), key = std::move(public_key), delay, minute = std::move(minute),
              report = std::move(report)] {
    std::this_thread::sleep_for(delay);
    if (auto failed = confirm_stable(dir, key, minute, now_millis()); failed && report) report(*failed);
  });
}

}  // namespace orvelle
