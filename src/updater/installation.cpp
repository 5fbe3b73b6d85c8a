#include "updater/installation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/events.hpp"
#include "core/launcher_log.hpp"
#include "core/text.hpp"
#include "updater/archive_checks.hpp"
#include "updater/fault_points.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/disk_flush.hpp"
#include "updater/minisign.hpp"
#include "updater/recovery.hpp"
#include "updater/root_copy.hpp"
#include "updater/update_check.hpp"
#include "updater/update_log.hpp"
#include "updater/updater_lock.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGameBusyMessage =
    "Fermez Minecraft (ou attendez la fin de la préparation) avant de mettre à jour le launcher.";
constexpr std::string_view kGameBusyDetail = "mise à jour refusée : le jeu est occupé";
constexpr std::string_view kNothingPendingMessage = "Aucune mise à jour à installer.";
constexpr std::string_view kNothingPendingDetail = "install_launcher_update sans mise à jour";
constexpr std::string_view kRefusedDetail = "mise à jour refusée : {}";
constexpr std::string_view kGameStartedMessage =
    "Le jeu a démarré pendant le téléchargement. Fermez-le puis relancez la mise à jour.";
constexpr std::string_view kGameStartedDetail = "mise à jour abandonnée : le jeu est occupé";

constexpr std::string_view kRequestedLine = "installation demandée ({} → {}).";
constexpr std::string_view kRefusedLine = "Refusée : {}";
constexpr std::string_view kDownloadedLine = "téléchargement terminé, vérification de la signature…";
constexpr std::string_view kStageFailedLine = "ÉCHEC ({}) : {}";
constexpr std::string_view kStageDownload = "téléchargement interrompu";
constexpr std::string_view kStageSignature = "signature refusée";
constexpr std::string_view kVerifiedLine = "signature vérifiée ({} octets).";
constexpr std::string_view kAbandonLine = "Abandon : le jeu a démarré pendant le téléchargement.";
constexpr std::string_view kInstallerLine = "lancement de l'installateur.";
constexpr std::string_view kStepLine = "étape {}.";
constexpr std::string_view kFailureLine = "ÉCHEC : {}";
constexpr std::string_view kNothingReplacedLine = "rien n'a été remplacé : dossier de travail et sauvegarde supprimés.";
constexpr std::string_view kRestoredLine = "ancienne version remise en place ; sauvegarde conservée : {}";
constexpr std::string_view kRestoreFailedLine =
    "ÉCHEC DE LA RESTAURATION : {}. Sauvegarde : {} (voir DISTRIBUTION.md pour la remettre à la main).";
constexpr std::string_view kRestoreWithoutLine =
    "ÉCHEC DE LA RESTAURATION : {}. Aucune commande ne peut remettre la sauvegarde {} (voir DISTRIBUTION.md).";
constexpr std::string_view kNotLaunchedLine = "ÉCHEC (installateur non lancé) : {}";
constexpr std::string_view kInstalledLine = "installée, relance du launcher.";

constexpr std::string_view kUnreadableName = "nom de l'application illisible";
constexpr std::string_view kWorkFolderFailed = "dossier de travail : {}";
constexpr std::string_view kNotExtracted = "l'application n'a pas été extraite";
constexpr std::string_view kNewRefused = "nouvelle version refusée : {}";
constexpr std::string_view kAppMissing = "application introuvable : {}";
constexpr std::string_view kPlaceBackup = "mise en place de la sauvegarde : {}";
constexpr std::string_view kBackupDiffers = "sauvegarde incomplète : copie différente de l'original";
constexpr std::string_view kNewNotOnDisk = "nouvelle version non écrite sur le disque : {}";
constexpr std::string_view kRefusedAfterSwap = "nouvelle version refusée après remplacement : {}";
constexpr std::string_view kNoAppDir = "application introuvable : le launcher ne tourne pas depuis un dossier .AppDir";
constexpr std::string_view kRestartFailed = "relance impossible : {}";
// The new executable could not be started: opening the launcher again would fail the same
// way, so the player is sent to update.log, named in full, and not to the launcher.
constexpr std::string_view kRestartOrRestoreMessage =
    "La mise à jour est installée, mais la nouvelle version n'a pas pu démarrer : fermez ce launcher et remettez "
    "l'ancienne version à la main avec la commande de la dernière ligne « Pour remettre l'ancienne version à la "
    "main » du journal des mises à jour, {} ; le launcher s'ouvre ensuite dans l'ancienne version.";
constexpr std::string_view kRestartNeededMessage =
    "La mise à jour est installée, mais la nouvelle version n'a pas pu démarrer et aucune sauvegarde ne peut la "
    "remplacer : décompressez de nouveau l'archive du launcher à sa place (voir DISTRIBUTION.md) ; le journal des "
    "mises à jour, {}, dit pourquoi.";
constexpr std::string_view kBeforeRestart =
    "si la version {} ne s'ouvre pas après la relance, la ligne suivante remet l'ancienne version.";
constexpr std::string_view kLockedMessage =
    "Un autre launcher ouvert installe ou répare une mise à jour. Fermez-le, puis réessayez.";
constexpr std::string_view kLockFailedMessage =
    "Le verrou des mises à jour est inutilisable. Supprimez le fichier update.lock indiqué dans le journal du "
    "launcher, puis réessayez.";
constexpr std::string_view kNoLocksMessage =
    "Les mises à jour ne peuvent pas être verrouillées : le dossier de données du launcher est sur un système de "
    "fichiers qui ne gère pas les verrous (un partage réseau, par exemple). Déplacez-le sur un disque local comme "
    "l'indique le journal du launcher, puis réessayez.";
// Names the AppDir: the launcher the player opens may be another copy, or an older one a
// desktop entry still points at, which can never confirm the new version.
constexpr std::string_view kUnfinishedMessage =
    "La mise à jour précédente est installée mais pas encore confirmée : fermez ce launcher, ouvrez celui qui est "
    "dans {} et laissez-le ouvert une minute, puis réessayez.";
constexpr std::string_view kUnfinished = "installation {} inachevée, sauvegarde conservée : {}";
constexpr std::string_view kAnotherCopy = "pas de droits administrateur pour une autre copie du launcher";
constexpr std::string_view kFolderAboveMessage =
    "Ce launcher ne peut pas se mettre à jour là où il est installé : le journal des mises à jour (update.log) "
    "explique pourquoi et quoi faire.";
constexpr std::string_view kByHandMessage =
    "Une mise à jour précédente n'a pas pu être annulée : remettez l'ancienne version à la main comme l'indique le "
    "journal des mises à jour (update.log), puis réessayez.";

std::expected<void, std::string> no_admin_for_another_copy(const std::string&) {
  return std::unexpected(std::string(kAnotherCopy));
}

std::string_view lock_refusal_message(const UpdaterLockRefusal& refusal) {
  if (refusal.held) return kLockedMessage;
  return refusal.no_locks ? kNoLocksMessage : kLockFailedMessage;
}

// The copy is made and compared beside the backup an earlier installation may have left,
// which it replaces only once whole: that one may be the only copy of a version that ran,
// and it stays, as the previous backup, until this installation's version is in place.
std::expected<void, std::string> make_backup(const InstallContext& context, const Txn& txn) {
  auto fresh = context.updater_dir / kFreshBackupName;
  auto copy = fresh / txn.backup.filename();
  remove_tree(fresh);
  if (auto r = copy_tree(txn.app, copy); !r) return r;
  // Equal content included: the old version is later recognised by being equal to it.
  if (!same_tree(txn.app, copy)) return std::unexpected(std::string(kBackupDiffers));
  if (auto ec = place_fresh_backup(context.updater_dir))
    return std::unexpected(fmt::format(fmt::runtime(kPlaceBackup), io_error_text(ec)));
  return {};
}

// Steps 5 to 17; every failure here goes through the rollback.
std::expected<void, std::string> replace_through_journal(const InstallContext& context, Txn& txn,
                                                         std::string_view archive) {
  // Listed and unpacked from the bytes whose signature was checked: no copy on disk that
  // something could change in between.
  auto top = check_archive_listing_bytes(archive);
  if (!top) return std::unexpected(top.error());
  auto extraction = txn.staging / "nouvelle";
  if (auto r = extract_archive_bytes(archive, extraction); !r) return r;
  auto unpacked = extraction / *top;
  struct stat st {};
  if (::lstat(unpacked.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(std::string(kNotExtracted));
  if (auto r = check_staged_tree(unpacked); !r) return r;
  txn.newApp = unpacked;
  if (auto r = advance_step(context, txn, TxnStep::extracted); !r) return r;

  if (auto r = context.verify(txn.newApp); !r) return std::unexpected(fmt::format(fmt::runtime(kNewRefused), r.error()));
  if (auto r = advance_step(context, txn, TxnStep::checked); !r) return r;

  if (::lstat(txn.app.c_str(), &st) != 0) return std::unexpected(fmt::format(fmt::runtime(kAppMissing), errno_text()));
  txn.oldDev = static_cast<std::uint64_t>(st.st_dev);
  txn.oldIno = static_cast<std::uint64_t>(st.st_ino);
  if (auto r = make_backup(context, txn); !r) return r;

  if (auto r = advance_step(context, txn, TxnStep::backed_up); !r) return r;
  // Unpacked files sit in the page cache: after a power cut the exchanged AppDir could
  // hold empty files, its launcher among them, with nothing left to start and repair it.
  if (auto r = flush_file_system(txn.newApp, "flush.new"); !r)
    return std::unexpected(fmt::format(fmt::runtime(kNewNotOnDisk), r.error()));
  if (auto r = advance_step(context, txn, TxnStep::swapping); !r) return r;
  if (auto r = replace_app(txn, context); !r) return r;
  // The administrator's move may cross file systems, and is then a copy.
  if (txn.mode == TxnMode::admin)
    if (auto r = flush_file_system(txn.app, "flush.placed"); !r)
      return std::unexpected(fmt::format(fmt::runtime(kNewNotOnDisk), r.error()));
  if (auto r = advance_step(context, txn, TxnStep::swapped); !r) return r;
  if (auto r = context.verify(txn.app); !r)
    return std::unexpected(fmt::format(fmt::runtime(kRefusedAfterSwap), r.error()));
  remove_tree(txn.staging);
  fault_point("staging.remove");
  if (auto r = advance_step(context, txn, TxnStep::awaiting_stable); !r) return r;
  drop_previous(context.updater_dir);
  return {};
}

void roll_back(const InstallContext& context, Txn& txn, const std::string& failure) {
  context.log(fmt::format(fmt::runtime(kFailureLine), failure));
  if (step_before_swapping(txn.step)) {
    remove_tree(txn.staging);
    fault_point("rollback.staging");
    remove_tree(context.updater_dir / kFreshBackupName);
    // An older backup stays until this installation's own has replaced it.
    forget_installation(context.updater_dir, txn.step >= TxnStep::backed_up);
    fault_point("rollback.backup");
    context.log(kNothingReplacedLine);
    return;
  }
  if (auto restored = restore_app(txn, context.admin, context.public_key); restored) {
    remove_tree(txn.staging);
    fault_point("rollback.staging");
    forget_installation(context.updater_dir, false);
    context.log(fmt::format(fmt::runtime(kRestoredLine), utf8_lossy(txn.backup.native())));
  } else {
    // No line when none could work: then nothing sends the person to put the backup back.
    auto by_hand = by_hand_line(txn, context.updater_dir, context.public_key);
    context.log(fmt::format(fmt::runtime(by_hand ? kRestoreFailedLine : kRestoreWithoutLine), restored.error(),
                            utf8_lossy(txn.backup.native())));
    if (by_hand) context.log(*by_hand);
  }
}

// The journal an earlier installation left is settled by the bundle in place before
// anything else, the old version restored with this installation's own rights when
// needed. Answers the version then in place, which this installation replaces (the old
// one a restore put back is not the version this process runs), or the refusal when the
// leftover needs a stable run or a person first. A backup left without its journal stays
// until this installation's own replaces it.
std::expected<std::string, InstallFailure> settle_leftover(const InstallContext& context) {
  const fs::path& dir = context.updater_dir;
  settle_previous(dir, context.public_key);
  auto leftover = read_txn(dir);
  bool running = false;
  std::string in_place = context.from;
  // Undone, an installation made over an unconfirmed version puts that version's journal
  // back: settled in turn, as the journal of the version that may be running.
  for (int journals = 0; journals < 2 && leftover && !set_aside_unsafe_journal(*leftover, dir, context.log);
       ++journals) {
    // Root acts only on this launcher's own AppDir; another copy's journal gets what the
    // player can do, and the advice.
    AdminRunner admin = context.admin;
    if (leftover->app != context.app) admin = no_admin_for_another_copy;
    auto done = recover_journal(*leftover, {.updater_dir = dir,
                                            .running_version = context.from,
                                            .verify = context.verify,
                                            .admin = admin,
                                            .moment = RecoveryMoment::installation,
                                            .public_key = context.public_key,
                                            .runs_in_place = context.runs_from && context.runs_from(leftover->app)});
    for (const auto& line : done.lines) context.log(line);
    if (done.in_place && leftover->app == context.app) in_place = *done.in_place;
    auto unfinished = [&](std::string message) {
      return std::unexpected(InstallFailure{
          fmt::format(fmt::runtime(kUnfinished), leftover->label(), utf8_lossy(leftover->backup.native())),
          std::move(message)});
    };
    if (done.leftover == Leftover::awaiting)
      return unfinished(fmt::format(fmt::runtime(kUnfinishedMessage), utf8_lossy(leftover->app.native())));
    if (done.leftover != Leftover::settled && done.leftover != Leftover::running)
      return unfinished(std::string(kByHandMessage));
    running = done.leftover == Leftover::running;
    if (running) break;
    leftover = read_txn(dir);
  }
  remove_tree(dir / kFreshBackupName);
  // The version in place is not confirmed yet: its journal stays, as the previous one,
  // until this installation's version is in place.
  if (!running) {
    delete_txn(dir);
  } else if (auto ec = keep_journal_as_previous(dir)) {
    return std::unexpected(InstallFailure{fmt::format(fmt::runtime(kJournalFailed), io_error_text(ec))});
  }
  return in_place;
}

}  // namespace

std::expected<void, std::string> advance_step(const InstallContext& context, Txn& txn, TxnStep step) {
  txn.step = step;
  if (auto written = write_txn(context.updater_dir, txn); !written)
    return std::unexpected(fmt::format(fmt::runtime(kJournalFailed), written.error()));
  context.log(fmt::format(fmt::runtime(kStepLine), txn_step_display_name(step)));
  return {};
}

std::expected<void, InstallFailure> journaled_install(const InstallContext& context, std::string_view archive) {
  const fs::path& dir = context.updater_dir;
  // No password is asked where root's script would refuse to act.
  if (!context.writable)
    if (auto refused = folders_above_refusal(context.app))
      return std::unexpected(InstallFailure{*refused, std::string(kFolderAboveMessage)});
  auto lock = try_lock_updater(dir);
  if (!lock)
    return std::unexpected(InstallFailure{lock.error().text, std::string(lock_refusal_message(lock.error()))});
  auto in_place = settle_leftover(context);
  if (!in_place) return std::unexpected(in_place.error());

  std::string name = context.app.filename().native();
  if (!is_valid_utf8(name)) {
    forget_installation(dir, false);
    return std::unexpected(InstallFailure{std::string(kUnreadableName)});
  }
  Txn txn;
  txn.from = *in_place;
  txn.to = context.to;
  txn.app = context.app;
  set_installation_paths(txn, context.app, dir, fmt::format("{}-{}", now_millis(), ::getpid()), context.writable);
  txn.mode = context.writable ? TxnMode::swap : TxnMode::admin;
  txn.step = TxnStep::prepared;
  txn.startedAt = now_millis();
  if (auto written = write_txn(dir, txn); !written) {
    forget_installation(dir, false);
    return std::unexpected(InstallFailure{fmt::format(fmt::runtime(kJournalFailed), written.error())});
  }
  std::error_code ec;
  fs::create_directories(txn.staging, ec);
  if (!ec) ec = fault_point("staging.create");
  if (ec) {
    remove_tree(txn.staging);
    forget_installation(dir, false);
    return std::unexpected(InstallFailure{fmt::format(fmt::runtime(kWorkFolderFailed), io_error_text(ec))});
  }
  auto done = replace_through_journal(context, txn, archive);
  if (!done) {
    roll_back(context, txn, done.error());
    return std::unexpected(InstallFailure{done.error()});
  }
  return {};
}

Result<Json> install_launcher_update(AppContext& context) {
  const auto& environment = updater_environment(context);
  {
    std::lock_guard guard(context.runtime.lock);
    if (context.runtime.phase != GamePhase::idle)
      return std::unexpected(fail_with_detail(kGameBusyMessage, kGameBusyDetail));
  }
  std::optional<UpdateRecord> record;
  {
    std::lock_guard guard(context.pending.lock);
    record = context.pending.record;
  }
  if (!record) return std::unexpected(fail_with_detail(kNothingPendingMessage, kNothingPendingDetail));
  auto dir = updater_dir(context.folders);
  log_update_event(dir, fmt::format(fmt::runtime(kRequestedLine), environment.running_version, record->version));
  if (auto refusal = check_app_location(environment.executable)) {
    append_updater_log_line(dir, fmt::format(fmt::runtime(kRefusedLine), *refusal));
    return std::unexpected(fail_owned_with_detail(*refusal, fmt::format(fmt::runtime(kRefusedDetail), *refusal)));
  }

  bool finished = false;
  auto archive = download_update(*record, [&](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (context.events)
      context.events->emit("launcher-update-progress",
                           Json{{"downloaded", downloaded}, {"total", total ? Json(*total) : Json(nullptr)}});
  });
  std::expected<std::string, std::string> verified = archive ? std::expected<std::string, std::string>{} : std::unexpected(archive.error());
  if (archive) {
    finished = true;
    log_update_event(dir, kDownloadedLine);
    verified = minisign_verify_text(environment.public_key, record->signature, *archive);
  }
  if (!verified) {
    append_updater_log_line(dir, fmt::format(fmt::runtime(kStageFailedLine),
                                             finished ? kStageSignature : kStageDownload, verified.error()));
    return std::unexpected(fail_with_detail(kUpdateFailedMessage, verified.error()));
  }
  log_update_event(dir, fmt::format(fmt::runtime(kVerifiedLine), archive->size()));

  std::unique_lock game(context.runtime.lock);
  if (context.runtime.phase != GamePhase::idle) {
    append_updater_log_line(dir, kAbandonLine);
    game.unlock();
    return std::unexpected(fail_with_detail(kGameStartedMessage, kGameStartedDetail));
  }
  log_update_event(dir, kInstallerLine);
  std::optional<InstallFailure> failure;
  auto bundle = environment.executable ? app_bundle_path(*environment.executable) : std::nullopt;
  if (!bundle || !dir) {
    // No AppDir to replace (a development build): nothing can be installed in place.
    failure = InstallFailure{std::string(kNoAppDir)};
  } else if (auto installable = check_installable(*bundle); !installable) {
    failure = InstallFailure{std::string(location_refusal_text(installable.error()))};
  } else {
    InstallContext install{
        .updater_dir = *dir,
        .app = *bundle,
        .from = environment.running_version,
        .to = record->version,
        .log = [dir](std::string_view line) { log_update_event(dir, line); },
        .verify = [key = environment.public_key](const fs::path& path) { return verify_bundle(path, key); },
        .admin = environment.admin_runner,
        .allow_exchange = true,
        .writable = installable->writable,
        .public_key = environment.public_key,
        .runs_from = environment.runs_from,
    };
    if (auto done = journaled_install(install, *archive); !done) failure = done.error();
  }
  game.unlock();
  if (!failure) {
    log_update_event(dir, kInstalledLine);
    // Written before the restart: a new launcher that dies as it loads (a missing library)
    // runs none of our code, and this line is then all the player has. The journal keeps
    // the backup until the new version has run.
    auto txn = read_txn(*dir);
    auto by_hand = txn ? by_hand_line(*txn, *dir, environment.public_key) : std::nullopt;
    if (by_hand) {
      append_updater_log_line(dir, fmt::format(fmt::runtime(kBeforeRestart), record->version));
      append_updater_log_line(dir, *by_hand);
    }
    auto restart_error = environment.restart ? environment.restart() : std::optional<std::string>();
    if (!restart_error) return Json(nullptr);
    // The new version is in place; only this process still runs the old one. The new
    // launcher cannot be started (no ELF interpreter, a noexec mount): nothing can restore
    // the old one at a start.
    auto detail = fmt::format(fmt::runtime(kRestartFailed), *restart_error);
    log_update_event(dir, detail);
    if (by_hand) log_update_event(dir, *by_hand);
    auto log_path = utf8_lossy((*dir / "update.log").native());
    return std::unexpected(fail_owned_with_detail(
        fmt::format(fmt::runtime(by_hand ? kRestartOrRestoreMessage : kRestartNeededMessage), log_path), detail));
  }
  if (dir) ::unlink((*dir / "pending.json").c_str());
  append_updater_log_line(dir, fmt::format(fmt::runtime(kNotLaunchedLine), failure->text));
  return std::unexpected(fail_with_detail(failure->message, failure->text));
}

}  // namespace orvelle
