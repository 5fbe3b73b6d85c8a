#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/fault_points.hpp"
#include "updater/installation.hpp"
#include "updater/recovery.hpp"
#include "updater_fixture.hpp"

namespace orvelle {
namespace {

using testkit::UpdaterWorld;
using testkit::tree_of;
namespace fs = std::filesystem;

TEST(UpdateCommands, CheckThenInstallSwapsRestartsAndConfirms) {
  UpdaterWorld w;
  w.offer("1.1.0");
  auto checked = w.headless->call("check_launcher_update");
  ASSERT_TRUE(checked.ok) << checked.value.dump();
  EXPECT_EQ(checked.value, (Json{{"version", "1.1.0"}, {"notes", "Notes 1.1.0"}, {"blocked", nullptr}}));
  auto request = w.world.requests_to("/launcher/update/linux/x86_64/1.0.0");
  ASSERT_EQ(request.size(), 1u);

  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(w.restarts, 1);
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
  EXPECT_TRUE(verify_bundle(w.app, w.environment.public_key));
  auto progress = w.headless->events().payloads("launcher-update-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back()["downloaded"], progress.back()["total"]);
  auto log = w.update_log();
  for (const char* line : {"Version 1.1.0 disponible (installée : 1.0.0).", "installation demandée (1.0.0 → 1.1.0).",
                           "signature vérifiée (", "étape Extracted.", "étape Checked.", "étape BackedUp.",
                           "étape Swapping.", "remplacement par échange atomique.", "étape Swapped.",
                           "étape AwaitingStable.", "installée, relance du launcher."})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  ASSERT_TRUE(fs::exists(w.dir() / "backup/Orvelle.AppDir"));

  // The next start runs 1.1.0: one start counted, then the stable run drops the backup.
  auto outcome = recover_at_start({w.dir(), "1.1.0", 1, 60, w.environment.public_key});
  ASSERT_TRUE(outcome.confirm);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(read_txn(w.dir())->starts, 1u);
  confirm_stable(w.dir(), w.environment.public_key, *outcome.confirm);
  EXPECT_FALSE(fs::exists(w.dir() / "backup"));
  EXPECT_FALSE(fs::exists(w.dir() / "install.json"));
  EXPECT_NE(w.update_log().find("version 1.1.0 confirmée stable : sauvegarde de l'ancienne supprimée."), std::string::npos);
}

TEST(UpdateCommands, TamperedArchiveIsRefusedAtTheSignature) {
  UpdaterWorld w;
  auto offer = w.offer("1.1.0");
  offer.archive[offer.archive.size() / 2] ^= 1;
  w.updates.offer(offer);
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto before = tree_of(w.app);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_FALSE(installed.ok);
  EXPECT_EQ(installed.value["message"], kUpdateFailedMessage);
  EXPECT_NE(w.update_log().find("ÉCHEC (signature refusée) : signature invalide"), std::string::npos);
  EXPECT_EQ(tree_of(w.app), before);
  EXPECT_FALSE(fs::exists(w.dir() / "install.json"));
}

TEST(UpdateCommands, RefusalsBeforeAnyDownload) {
  UpdaterWorld w;
  auto nothing = w.headless->call("install_launcher_update");
  EXPECT_EQ(nothing.value["message"], "Aucune mise à jour à installer.");
  w.offer("1.1.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  w.headless->context().runtime.phase = GamePhase::running;
  auto busy = w.headless->call("install_launcher_update");
  EXPECT_EQ(busy.value["message"],
            "Fermez Minecraft (ou attendez la fin de la préparation) avant de mettre à jour le launcher.");
  EXPECT_TRUE(w.world.requests_to("/launcher/files/Orvelle-1.1.0-linux-x86_64.AppDir.tar.gz").empty());
  w.headless->context().runtime.phase = GamePhase::idle;
  w.updates.no_offer();
  EXPECT_EQ(w.headless->call("check_launcher_update").value, Json(nullptr));
  EXPECT_EQ(w.headless->call("install_launcher_update").value["message"], "Aucune mise à jour à installer.");
}

TEST(UpdateCommands, RenameFallbackAndAdminModeRunForReal) {
  for (const char* forced : {"swap.refuse", "probe"}) {
    UpdaterWorld w;
    w.offer("1.1.0");
    set_fault_hook([forced](std::string_view point) -> std::error_code {
      if (point != forced) return {};
      return {std::string_view(forced) == "probe" ? EACCES : EINVAL, std::system_category()};
    });
    ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
    auto installed = w.headless->call("install_launcher_update");
    set_fault_hook({});
    ASSERT_TRUE(installed.ok) << forced << installed.value.dump() << w.update_log();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
    auto log = w.update_log();
    if (std::string_view(forced) == "probe") {
      EXPECT_NE(log.find("remplacement avec les droits administrateur."), std::string::npos);
      EXPECT_EQ(w.admin_scripts.size(), 1u);
    } else {
      EXPECT_NE(log.find("échange atomique indisponible ("), std::string::npos);
    }
  }
}

// Every file that appears, during an installation, in the updater folder, the folder that
// holds the AppDir or a folder made in them (a work folder): the kernel queues the
// events, so one written and read back between two fault points is still seen.
class FilesWritten {
 public:
  explicit FilesWritten(std::vector<fs::path> roots) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const auto& root : roots) watch(root);
  }
  ~FilesWritten() { ::close(fd_); }

  // The files that appeared since the last call, each once.
  std::vector<fs::path> drain() {
    std::vector<fs::path> found;
    for (const auto& event : testkit::pending_events(fd_)) {
      if (event.name.empty() || !folders_.contains(event.watch)) continue;
      auto path = folders_[event.watch] / event.name;
      if (event.mask & IN_ISDIR) {
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) watch(path);
      } else if (seen_.insert(path).second) {
        found.push_back(path);
      }
    }
    return found;
  }

 private:
  void watch(const fs::path& folder) {
    int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR);
    if (wd >= 0) folders_[wd] = folder;
  }

  int fd_;
  std::map<int, fs::path> folders_;
  std::set<fs::path> seen_;
};

// Part of an AppDir: unpacked, copied to the backup or moved aside.
bool inside_appdir(const fs::path& path) {
  for (const auto& part : path)
    if (part.native().ends_with(".AppDir")) return true;
  return false;
}

TEST(UpdateCommands, ArchiveSwappedOnDiskAfterItsSignatureIsNeverInstalled) {
  for (bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "administrator mode" : "plain mode");
    UpdaterWorld w;
    w.offer("1.1.0");
    ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
    // A validly signed older build that another program puts in place of every file the
    // installation writes outside an AppDir, whatever its name, as soon as it is seen.
    testkit::TempDir build;
    testkit::make_appdir(build.path() / "Orvelle.AppDir", "0.9.0", w.signer);
    std::string older = testkit::pack_tar_gz(build.path() / "Orvelle.AppDir");
    fs::create_directories(w.dir());
    FilesWritten files({w.dir(), w.apps.path()});
    std::vector<fs::path> unexpected;
    auto swap = [&] {
      for (const auto& path : files.drain()) {
        auto name = path.filename();
        if (inside_appdir(path) || name == "update.log" || name == "update.lock" || name == "install.json" ||
            name == "install.json.tmp")
          continue;
        unexpected.push_back(path);
        if (fs::exists(path)) testkit::write_file(path, older);
      }
    };
    set_fault_hook([&](std::string_view point) -> std::error_code {
      swap();
      if (admin && point == "probe") return {EACCES, std::system_category()};
      return {};
    });
    auto installed = w.headless->call("install_launcher_update");
    set_fault_hook({});
    swap();
    EXPECT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
    EXPECT_TRUE(unexpected.empty()) << "written during the installation: " << unexpected.front();
    EXPECT_EQ(w.admin_scripts.size(), admin ? 1u : 0u);
  }
}

TEST(UpdateCommands, RefusedDownloadSendsNoProgress) {
  UpdaterWorld w;
  w.offer("1.1.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  w.world.script("GET", "/launcher/files/*", {.status = 404, .body = std::string(50'000, 'x'), .content_type = "text/html"});
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_FALSE(installed.ok);
  EXPECT_NE(w.update_log().find("ÉCHEC (téléchargement interrompu) : Download request failed with status: 404"),
            std::string::npos) << w.update_log();
  EXPECT_TRUE(w.headless->events().payloads("launcher-update-progress").empty());
}

TEST(UpdateCommands, FailedRestartSaysTheUpdateIsInstalled) {
  UpdaterWorld w;
  w.offer("1.1.0");
  w.environment.restart = []() -> std::optional<std::string> { return "exec refusé"; };
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_FALSE(installed.ok);
  EXPECT_EQ(installed.value["message"],
            "La mise à jour est installée, mais la nouvelle version n'a pas pu démarrer : fermez ce launcher et "
            "remettez l'ancienne version à la main avec la commande de la dernière ligne « Pour remettre l'ancienne "
            "version à la main » du journal des mises à jour, " + (w.dir() / "update.log").string() +
            " ; le launcher s'ouvre ensuite dans l'ancienne version.");
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
  auto log = w.update_log();
  EXPECT_NE(log.find("  relance impossible : exec refusé\n"), std::string::npos) << log;
  EXPECT_FALSE(testkit::by_hand_commands(log).empty()) << log;
}

// The restart's exec succeeds but the new launcher dies as it loads (a missing library):
// nothing of ours runs after it, so the line that puts the old version back is already in
// update.log, and followed to the letter it does.
TEST(UpdateCommands, NewLauncherDyingAtLoadStillLeavesTheByHandLine) {
  UpdaterWorld w;
  w.offer("1.1.0");
  auto old_tree = tree_of(w.app);
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  ASSERT_TRUE(w.headless->call("install_launcher_update").ok) << w.update_log();
  ASSERT_EQ(w.restarts, 1);
  auto log = w.update_log();
  auto warned = log.find("si la version 1.1.0 ne s'ouvre pas après la relance, la ligne suivante remet l'ancienne "
                         "version.\n");
  ASSERT_NE(warned, std::string::npos) << log;
  EXPECT_LT(warned, log.find("Pour remettre l'ancienne version à la main")) << log;
  auto commands = testkit::by_hand_commands(log);
  ASSERT_FALSE(commands.empty()) << log;
  ASSERT_EQ(testkit::run_by_hand(commands), 0) << commands;
  EXPECT_EQ(tree_of(w.app), old_tree);
  EXPECT_FALSE(read_txn(w.dir()));
}

TEST(UpdateCommands, InstallingAgainAfterAFailedRestartKeepsTheOldVersion) {
  UpdaterWorld w;
  w.offer("1.1.0");
  auto old_tree = tree_of(w.app);
  w.environment.restart = []() -> std::optional<std::string> { return "exec refusé"; };
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  ASSERT_FALSE(w.headless->call("install_launcher_update").ok);
  // The card still offers 1.1.0 to this process, which still runs 1.0.0; 1.1.0 never ran.
  auto again = w.headless->call("install_launcher_update");
  ASSERT_FALSE(again.ok) << w.update_log();
  EXPECT_EQ(again.value["message"],
            "La mise à jour précédente est installée mais pas encore confirmée : fermez ce launcher, ouvrez celui qui "
            "est dans " + w.app.string() + " et laissez-le ouvert une minute, puis réessayez.");
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree);
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
  ASSERT_TRUE(read_txn(w.dir()));
  EXPECT_EQ(read_txn(w.dir())->step, TxnStep::awaiting_stable);
  EXPECT_EQ(read_txn(w.dir())->starts, 0u);
}

// A launcher that updated to 1.1.0 and whose journal was left at `step` (a restore the
// player cancelled, a recovery another copy skipped); the backup holds 1.0.0.
void leave_journal_at(UpdaterWorld& w, TxnStep step) {
  w.offer("1.1.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  ASSERT_TRUE(w.headless->call("install_launcher_update").ok) << w.update_log();
  auto txn = *read_txn(w.dir());
  txn.step = step;
  ASSERT_TRUE(write_txn(w.dir(), txn));
}

TEST(Recovery, NewVersionFailingItsCheckKeepsJournalAndBackup) {
  UpdaterWorld w;
  leave_journal_at(w, TxnStep::swapped);
  auto backup = tree_of(w.dir() / "backup/Orvelle.AppDir");
  testkit::write_file(w.app / "intrus", "x");
  auto outcome = recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key});
  EXPECT_FALSE(outcome.confirm);
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.failed->to, "1.1.0");
  EXPECT_NE(w.update_log().find("ÉCHEC : signature de la nouvelle version invalide (contenu différent du manifeste : "
                                "intrus). Sauvegarde conservée : " + (w.dir() / "backup/Orvelle.AppDir").string()),
            std::string::npos) << w.update_log();
  EXPECT_EQ(read_txn(w.dir())->step, TxnStep::swapped);
  confirm_stable(w.dir(), w.environment.public_key, testkit::minute_for_journal(w.dir(), "1.1.0"));
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), backup);
  EXPECT_TRUE(fs::exists(w.dir() / "install.json"));
  EXPECT_EQ(w.update_log().find("confirmée stable"), std::string::npos);
}

// A new version that never ran a minute in three starts is no reason to refuse the next
// installation: the old version comes back first, and stays the backup.
TEST(UpdateCommands, InstallOverAVersionNeverStableRestoresTheOldOneFirst) {
  UpdaterWorld w;
  auto old_tree = tree_of(w.app);
  leave_journal_at(w, TxnStep::awaiting_stable);
  auto txn = *read_txn(w.dir());
  txn.starts = kUpdateMaxUnstableStarts;
  ASSERT_TRUE(write_txn(w.dir(), txn));
  w.environment.running_version = "1.1.0";
  w.offer("1.2.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.2.0\n");
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree);
  EXPECT_NE(w.update_log().find("ancienne version restaurée dans " + w.app.string()), std::string::npos)
      << w.update_log();
}

// Admin mode: the new version fails its check after the swap and the player cancels the
// second administrator prompt, so the refused bundle stays in place at "swapped".
void leave_refused_bundle_in_place(UpdaterWorld& w) {
  set_fault_hook([](std::string_view point) -> std::error_code {
    if (point == "probe" || point == "swap.refuse" || point == "rename.refuse") return {EACCES, std::system_category()};
    return {};
  });
  auto calls = std::make_shared<int>(0);
  w.environment.admin_runner = [&w, calls](const std::string& script) -> std::expected<void, std::string> {
    if (++*calls > 1) return std::unexpected(std::string("droits administrateur refusés ou script en échec : annulé"));
    if (std::system(("/bin/sh -c " + shell_quote(script)).c_str()) != 0) return std::unexpected(std::string("échec"));
    testkit::write_file(w.app / "intrus", "x");
    return {};
  };
  w.offer("1.1.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_FALSE(installed.ok);
  ASSERT_EQ(read_txn(w.dir())->step, TxnStep::swapped) << w.update_log();
  ASSERT_TRUE(fs::exists(w.app / "intrus"));
}

TEST(UpdateCommands, RefusedBundleLeftInPlaceIsRestoredByTheNextInstallation) {
  UpdaterWorld w;
  auto old_tree = tree_of(w.app);
  leave_refused_bundle_in_place(w);
  // The start has no administrator rights and keeps everything.
  recover_at_start({w.dir(), "1.0.0", 5, 60, w.environment.public_key});
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree);
  w.admin_scripts.clear();
  w.environment.admin_runner = [&w](const std::string& script) -> std::expected<void, std::string> {
    w.admin_scripts.push_back(script);
    if (std::system(("/bin/sh -c " + shell_quote(script)).c_str()) != 0) return std::unexpected(std::string("échec"));
    return {};
  };
  auto installed = w.headless->call("install_launcher_update");
  set_fault_hook({});
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
  EXPECT_TRUE(verify_bundle(w.app, w.environment.public_key));
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree);
  ASSERT_EQ(w.admin_scripts.size(), 2u);
  // The restore first: it would put root's own old AppDir back from the old slot.
  EXPECT_NE(w.admin_scripts[0].find("test -d \"$old\""), std::string::npos) << w.admin_scripts[0];
}

TEST(UpdateCommands, RestoreRefusedAgainSaysHowToPutTheBackupBack) {
  UpdaterWorld w;
  auto old_tree = tree_of(w.app);
  leave_refused_bundle_in_place(w);
  auto installed = w.headless->call("install_launcher_update");
  set_fault_hook({});
  ASSERT_FALSE(installed.ok);
  EXPECT_EQ(installed.value["message"],
            "Une mise à jour précédente n'a pas pu être annulée : remettez l'ancienne version à la main comme "
            "l'indique le journal des mises à jour (update.log), puis réessayez.");
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree);
  auto log = w.update_log();
  EXPECT_NE(log.find("Pour remettre l'ancienne version à la main (voir DISTRIBUTION.md), fermez le launcher puis "
                     "lancez : { test -d '" + (w.dir() / "backup/Orvelle.AppDir").string() + "' && test ! -L '" +
                     (w.dir() / "backup/Orvelle.AppDir").string() + "' || { echo '"),
            std::string::npos) << log;
  EXPECT_NE(log.find("; }; } && pkexec /bin/sh -c "), std::string::npos) << log;
}

// The old version back under another inode: the restore's own copy, the administrator's
// `cp -a`, a move across file systems, or the player reinstalling it.
TEST(Recovery, OldVersionBackAsACopyIsRecognisedByItsContent) {
  for (TxnStep step : {TxnStep::swapping, TxnStep::swapped, TxnStep::awaiting_stable}) {
    UpdaterWorld w;
    leave_journal_at(w, step);
    auto backup = w.dir() / "backup/Orvelle.AppDir";
    auto old_tree = tree_of(backup);
    fs::remove_all(w.app);
    ASSERT_EQ(std::system(("cp -a " + shell_quote(backup) + " " + shell_quote(w.app)).c_str()), 0);
    recover_at_start({w.dir(), "1.0.0", 5, 60, w.environment.public_key});
    auto log = w.update_log();
    EXPECT_EQ(log.find("en place mais ce launcher est en version 1.0.0"), std::string::npos)
        << txn_step_name(step) << log;
    EXPECT_FALSE(read_txn(w.dir())) << txn_step_name(step);
    for (auto& e : fs::directory_iterator(w.apps.path())) EXPECT_EQ(e.path(), w.app) << txn_step_name(step);
    w.offer("1.1.0");
    ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
    auto installed = w.headless->call("install_launcher_update");
    ASSERT_TRUE(installed.ok) << txn_step_name(step) << installed.value.dump() << w.update_log();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
    EXPECT_EQ(tree_of(backup), old_tree);
  }
}

// A copy that differs from the backup by one byte is not the old version.
TEST(Recovery, AlteredCopyIsNotTheOldVersion) {
  UpdaterWorld w;
  leave_journal_at(w, TxnStep::swapped);
  auto backup = w.dir() / "backup/Orvelle.AppDir";
  auto txn = *read_txn(w.dir());
  fs::remove_all(w.app);
  ASSERT_TRUE(copy_tree(backup, w.app));
  EXPECT_TRUE(holds_old_version(w.app, txn));
  testkit::write_file(w.app / "test-version", "1.0.1\n");
  EXPECT_FALSE(holds_old_version(w.app, txn));
  // A link to the backup is not a copy (kept beside, so that no inode is reused).
  fs::rename(w.app, w.apps.path() / "copie");
  fs::create_symlink(backup, w.app);
  EXPECT_FALSE(holds_old_version(w.app, txn));
}

TEST(UpdateCommands, InstallOverANewVersionNotYetRunKeepsItsBackup) {
  for (TxnStep step : {TxnStep::swapping, TxnStep::swapped}) {
    UpdaterWorld w;
    leave_journal_at(w, step);
    auto backup = tree_of(w.dir() / "backup/Orvelle.AppDir");
    // This process still runs 1.0.0; the 1.1.0 in place passes its check but never ran.
    w.offer("1.2.0");
    ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
    auto installed = w.headless->call("install_launcher_update");
    ASSERT_FALSE(installed.ok) << txn_step_name(step);
    EXPECT_EQ(installed.value["message"],
              "La mise à jour précédente est installée mais pas encore confirmée : fermez ce launcher, ouvrez celui "
              "qui est dans " + w.app.string() + " et laissez-le ouvert une minute, puis réessayez.")
        << txn_step_name(step);
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
    EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), backup);
    EXPECT_EQ(read_txn(w.dir())->step, TxnStep::awaiting_stable);
    // The advice, followed: 1.1.0 starts, runs a minute, and the next installation goes through.
    w.environment.running_version = "1.1.0";
    auto outcome = recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key});
    ASSERT_TRUE(outcome.confirm);
    confirm_stable(w.dir(), w.environment.public_key, *outcome.confirm);
    ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
    auto again = w.headless->call("install_launcher_update");
    ASSERT_TRUE(again.ok) << again.value.dump() << w.update_log();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.2.0\n");
  }
}

TEST(AdminRunner, FailuresCountAsFailures) {
  // The stand-in for pkexec runs the script without any rights.
  EXPECT_TRUE(run_script_as_admin("/usr/bin/env", "exit 0"));
  auto refused = run_script_as_admin("/usr/bin/env", "echo non >&2; exit 12");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "droits administrateur refusés ou script en échec : non");
  // With SIGCHLD ignored the child is reaped by the system and waitpid fails.
  auto previous = ::signal(SIGCHLD, SIG_IGN);
  auto unknown = run_script_as_admin("/usr/bin/env", "exit 0");
  ::signal(SIGCHLD, previous);
  EXPECT_FALSE(unknown);
}

TEST(AdminRunner, PkexecIsNeverTakenFromPath) {
  testkit::TempDir bin;
  auto called = bin.path() / "called";
  testkit::write_file(bin.path() / "pkexec", "#!/bin/sh\ntouch '" + called.string() + "'\nexit 0\n");
  fs::permissions(bin.path() / "pkexec", fs::perms(0755));
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path().string() + ":" + path).c_str(), 1);
  auto result = run_as_admin("exit 0");
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(fs::exists(called));
  if (!fs::exists(kPkexecPath)) {
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("pkexec n'a pas pu démarrer : ")) << result.error();
  }
}

// An administrator step killed midway leaves root's partial copy, or root's old AppDir,
// beside the AppDir: the next start names what no pending journal needs, and the next
// administrator step removes it; an old AppDir the pending journal needs goes back first.
// Only the names root writes go, and a link at such a name is not followed.
TEST(UpdateCommands, WhatAKilledAdministratorStepLeftIsNamedThenRemoved) {
  struct Case {
    const char* name;
    const char* killed_before;  // in root's installation script
    bool moves_refused;         // the player's own moves, as in a folder of root's
    bool old_app_left;
    bool journal_needs_old_app;
  };
  const Case cases[] = {
      {"killed once its copy is checked", "copied=$?", false, false, false},
      // The launcher then swaps its old AppDir back: the new version waits in the old slot.
      {"killed once its copy is in", "/bin/sync -f \"$app\"", false, true, false},
      {"killed between its two moves", "if ! /bin/mv -T \"$w/copie\" \"$app\"", true, true, true},
  };
  for (const auto& c : cases) {
    UpdaterWorld w;
    testkit::TempDir elsewhere;
    testkit::write_file(elsewhere.path() / "garder", "x");
    // Names root never writes, and a link at a name it does.
    std::vector<fs::path> others;
    for (const char* name : {".Orvelle.AppDir.ancienne-1", ".Orvelle.AppDir.ancienne-1-2-3", ".Orvelle.AppDir.ancienne-1-x",
                             ".Orvelle.AppDir.ancienne--2", ".Orvelle.AppDir.ancienne-", ".Autre.AppDir.ancienne-1-2",
                             "Orvelle.AppDir.ancienne-1-2", ".Orvelle.AppDir.rootx"}) {
      others.push_back(w.apps.path() / name);
      testkit::write_file(others.back() / "garder", "x");
    }
    auto link = w.apps.path() / ".Orvelle.AppDir.ancienne-7-7";
    fs::create_directory_symlink(elsewhere.path(), link);
    auto runner = w.environment.admin_runner;
    auto prompts = std::make_shared<int>(0);
    w.environment.admin_runner = [&c, prompts](const std::string& script) -> std::expected<void, std::string> {
      // The player cancels every prompt after the one killed.
      if (++*prompts > 1) return std::unexpected(std::string("annulé"));
      auto at = script.find(c.killed_before);
      EXPECT_NE(at, std::string::npos) << c.name << script;
      std::string killed = script;
      if (at != std::string::npos) killed.insert(at, "kill -9 $$; ");
      (void)std::system(("/bin/sh -c " + shell_quote(fs::path(killed)) + " 2>/dev/null").c_str());
      return std::unexpected(std::string("tué"));
    };
    set_fault_hook([&c](std::string_view point) -> std::error_code {
      if (point == "probe" || (c.moves_refused && (point == "swap.refuse" || point == "rename.refuse")))
        return {EACCES, std::system_category()};
      return {};
    });
    w.offer("1.1.0");
    ASSERT_TRUE(w.headless->call("check_launcher_update").ok) << c.name;
    ASSERT_FALSE(w.headless->call("install_launcher_update").ok) << c.name;
    auto pending = read_txn(w.dir());
    ASSERT_EQ(pending.has_value(), c.journal_needs_old_app) << c.name << w.update_log();
    std::vector<fs::path> left;
    for (auto& e : fs::directory_iterator(w.apps.path()))
      if (e.path() != w.app && std::find(others.begin(), others.end(), e.path()) == others.end()) left.push_back(e.path());
    auto left_as = [&](std::string_view mark) {
      return std::count_if(left.begin(), left.end(), [&](const fs::path& path) {
        return path != link && path.filename().string().starts_with(mark);
      });
    };
    ASSERT_EQ(left_as(".Orvelle.AppDir.root."), 1) << c.name;
    ASSERT_EQ(left_as(".Orvelle.AppDir.ancienne-"), c.old_app_left ? 1 : 0) << c.name;

    run_update_recovery(w.headless->context());
    auto log = w.update_log();
    auto named = [&](const fs::path& path) {
      return log.find(path.string() + " (la prochaine mise à jour avec les droits administrateur la supprime).") !=
             std::string::npos;
    };
    for (const auto& path : left)
      EXPECT_EQ(named(path), !pending || path != pending->oldSlot) << c.name << ": " << path << "\n" << log;
    for (const auto& path : others) EXPECT_FALSE(named(path)) << c.name << ": " << path;

    auto inode = [](const fs::path& path) -> ino_t {
      struct stat st {};
      return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    std::optional<ino_t> old_app;
    if (pending) old_app = inode(pending->oldSlot);
    std::vector<ino_t> placed;
    w.environment.admin_runner = [&](const std::string& script) {
      auto done = runner(script);
      placed.push_back(inode(w.app));
      return done;
    };
    auto installed = w.headless->call("install_launcher_update");
    set_fault_hook({});
    ASSERT_TRUE(installed.ok) << c.name << installed.value.dump() << w.update_log();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n") << c.name;
    if (old_app) {
      ASSERT_FALSE(placed.empty()) << c.name;
      EXPECT_EQ(placed.front(), *old_app) << c.name << ": the pending journal's old AppDir was not put back";
    }
    std::vector<fs::path> beside;
    for (auto& e : fs::directory_iterator(w.apps.path())) beside.push_back(e.path());
    auto expected = others;
    expected.push_back(w.app);
    std::sort(beside.begin(), beside.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(beside, expected) << c.name;
    for (const auto& path : others) EXPECT_TRUE(fs::exists(path / "garder")) << c.name << path;
    EXPECT_TRUE(fs::exists(elsewhere.path() / "garder")) << c.name;
  }
}

TEST(Recovery, MarkerAndFailureReport) {
  UpdaterWorld w;
  fs::create_directories(w.dir());
  testkit::write_file(w.dir() / "pending.json", R"({"from":"1.0.0","to":"1.1.0","startedAt":1000})");
  auto first = recover_at_start({w.dir(), "1.0.0", 2000, 60, ""});
  ASSERT_TRUE(first.failed);
  EXPECT_TRUE(first.failed->reported);
  EXPECT_EQ(testkit::read_file(w.dir() / "pending.json"),
            R"({"from":"1.0.0","to":"1.1.0","startedAt":1000,"reported":true})");
  w.headless->context().failed.record = first.failed;
  EXPECT_EQ(w.headless->call("last_update_failure").value, (Json{{"from", "1.0.0"}, {"to", "1.1.0"}}));
  EXPECT_EQ(w.headless->call("dismiss_update_failure").value, Json(nullptr));
  EXPECT_EQ(w.headless->call("last_update_failure").value, Json(nullptr));
  EXPECT_FALSE(fs::exists(w.dir() / "pending.json"));
  // Exactly seven days old is still examined; one millisecond more is forgotten.
  testkit::write_file(w.dir() / "pending.json", R"({"from":"1.0.0","to":"1.1.0","startedAt":0,"reported":true})");
  EXPECT_TRUE(recover_at_start({w.dir(), "1.0.0", kPendingMarkerMaxAge, 60, ""}).failed);
  EXPECT_FALSE(recover_at_start({w.dir(), "1.0.0", kPendingMarkerMaxAge + 1, 60, ""}).failed);
  EXPECT_FALSE(fs::exists(w.dir() / "pending.json"));
}

TEST(Recovery, GarbledJournalNeverRemovesOutsideTheUpdateFolders) {
  UpdaterWorld w;
  testkit::TempDir precious;
  testkit::write_file(precious.path() / "keep", "x");
  Txn txn{"1.0.0", "1.1.0", w.app, precious.path(), precious.path() / "n", precious.path() / "o",
          w.dir() / "backup/Orvelle.AppDir", TxnMode::swap, TxnStep::prepared, 0, 0, 1, 0};
  ASSERT_TRUE(write_txn(w.dir(), txn));
  recover_at_start({w.dir(), "1.0.0", 2, 60, ""});
  EXPECT_TRUE(fs::exists(precious.path() / "keep"));
  // Set aside once logged, so that nothing stops at it again.
  EXPECT_FALSE(fs::exists(w.dir() / "install.json"));
  EXPECT_TRUE(fs::exists(w.dir() / "install.json.ecarte"));
  EXPECT_NE(w.update_log().find("dossier de travail hors des dossiers de mise à jour (" + precious.path().string() + ")"),
            std::string::npos) << w.update_log();
}

// A world without threads, so that forked children are safe: the running AppDir, the
// updater folder, the key and an administrator runner without rights.
// On a memory file system when there is one: the sweep makes thousands of flushes.
bool use_memory_tmp() {
  if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  return true;
}

struct SweepWorld {
  bool memory = use_memory_tmp();
  testkit::MinisignSigner signer;
  testkit::TempDir root;
  testkit::TempDir apps;
  fs::path app = apps.path() / "Orvelle.AppDir";
  std::string archive;
  std::vector<std::string> new_tree;
  AdminRunner admin = [](const std::string& script) -> std::expected<void, std::string> {
    if (std::system(("/bin/sh -c " + shell_quote(script) + " 2>/dev/null").c_str()) == 0) return {};
    return std::unexpected(std::string("script en échec"));
  };

  SweepWorld() {
    testkit::TempDir build;
    testkit::make_appdir(build.path() / "Orvelle.AppDir", "1.1.0", signer, "#!/bin/sh\necho 1.1.0\n");
    archive = testkit::pack_tar_gz(build.path() / "Orvelle.AppDir");
    new_tree = tree_of(build.path() / "Orvelle.AppDir");
    testkit::make_appdir(app, "1.0.0", signer);
  }
  fs::path dir() const { return root.path() / "updater"; }
  std::string key() const { return signer.public_key_setting(); }
  InstallContext context(bool writable) const {
    return InstallContext{.updater_dir = dir(), .app = app, .from = "1.0.0", .to = "1.1.0",
                          .log = [d = dir()](std::string_view line) { append_updater_log_line(d, line); },
                          .verify = [k = key()](const fs::path& p) { return verify_bundle(p, k); },
                          .admin = admin, .allow_exchange = true, .writable = writable, .public_key = key()};
  }
};

// The kill sweep: the installation is stopped after its n-th file operation in a child
// process, then the next start's recovery runs; the AppDir must be the old or the new one,
// whole, and the update folders as the recovery leaves them.
struct SweepCase {
  const char* mode;
  std::function<std::error_code(std::string_view)> force;  // exchange refused, folder unwritable
};

enum class Fault { kill, error };

// Runs the journaled installation, stopped (as by a kill: nothing after the point runs)
// or failing at the n-th point; answers whether that point was reached.
struct Killed {};

bool install_with_fault(SweepWorld& w, const std::string& archive, bool writable, const SweepCase& sweep, int n,
                        Fault fault) {
  int seen = 0;
  set_fault_hook([&](std::string_view point) -> std::error_code {
    if (auto forced = sweep.force(point)) return forced;
    if (++seen == n) {
      if (fault == Fault::kill) throw Killed{};
      return {EIO, std::system_category()};
    }
    return {};
  });
  try {
    (void)journaled_install(w.context(writable), archive);
  } catch (const Killed&) {
  }
  set_fault_hook({});
  return seen >= n;
}

void expect_whole(const SweepWorld& w, const std::vector<std::string>& old_tree, const std::vector<std::string>& new_tree,
                  const std::string& where) {
  auto now = tree_of(w.app);
  EXPECT_TRUE(now == old_tree || now == new_tree) << where;
}

// Each round starts from the old application, with no update folders and nothing beside it.
void reset_round(SweepWorld& w) {
  fs::remove_all(w.app);
  testkit::make_appdir(w.app, "1.0.0", w.signer);
  fs::remove_all(w.dir());
  for (auto& e : fs::directory_iterator(w.apps.path()))
    if (e.path() != w.app) fs::remove_all(e.path());
}

bool mid_replacement(const std::optional<Txn>& txn) {
  return txn && (txn->step == TxnStep::swapping || txn->step == TxnStep::swapped);
}

// The next start runs the new version found in place, whose files were changed since:
// its check fails, so the journal stays at its step with the backup, and nothing confirms.
void expect_failed_check_keeps_backup(SweepWorld& w, const std::vector<std::string>& old_tree,
                                      const std::string& where) {
  auto before = *read_txn(w.dir());
  testkit::write_file(w.app / "intrus", "x");
  auto outcome = recover_at_start({w.dir(), "1.1.0", 5, 60, w.key()});
  EXPECT_FALSE(outcome.confirm) << where;
  EXPECT_TRUE(outcome.failed) << where;
  ASSERT_TRUE(read_txn(w.dir())) << where;
  EXPECT_EQ(read_txn(w.dir())->step, before.step) << where;
  confirm_stable(w.dir(), w.key(), testkit::minute_for_journal(w.dir(), "1.1.0"));
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree) << where;
  EXPECT_TRUE(read_txn(w.dir())) << where;
}

// The old launcher, still running, installs again over the journal: it is recovered
// first. An old AppDir (in place, moved aside or gone) is put back and the new
// installation goes through; a new one in place waits for its stable run with its backup.
void expect_install_recovers_first(SweepWorld& w, const std::vector<std::string>& old_tree,
                                   const std::vector<std::string>& new_tree, bool writable, const std::string& where) {
  bool new_in_place = tree_of(w.app) == new_tree;
  auto done = journaled_install(w.context(writable), w.archive);
  if (new_in_place) {
    // It passed its check but never ran: kept with its backup until it has.
    EXPECT_FALSE(done) << where;
    EXPECT_EQ(tree_of(w.app), new_tree) << where;
    ASSERT_TRUE(read_txn(w.dir())) << where;
    EXPECT_EQ(read_txn(w.dir())->step, TxnStep::awaiting_stable) << where;
  } else {
    EXPECT_TRUE(done) << where << (done ? std::string() : done.error().text);
    EXPECT_EQ(tree_of(w.app), new_tree) << where;
    ASSERT_TRUE(read_txn(w.dir())) << where;
    EXPECT_EQ(read_txn(w.dir())->step, TxnStep::awaiting_stable) << where;
  }
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree) << where;
}

void sweep(const SweepCase& sweep_case, Fault fault) {
  SweepWorld w;
  const auto& new_tree = w.new_tree;
  bool writable = std::string_view(sweep_case.mode) != "admin";
  int points = 0;
  int mid_rounds = 0;
  for (int n = 1; n < 400; ++n) {
    reset_round(w);
    auto old_tree = tree_of(w.app);
    std::string where = std::string(sweep_case.mode) + " point " + std::to_string(n);
    if (!install_with_fault(w, w.archive, writable, sweep_case, n, fault)) {
      points = n - 1;
      break;
    }
    if (mid_replacement(read_txn(w.dir()))) {
      // The same stop again for each other way on, from the same state.
      ++mid_rounds;
      if (tree_of(w.app) == new_tree) expect_failed_check_keeps_backup(w, old_tree, where + " failed check");
      reset_round(w);
      old_tree = tree_of(w.app);
      install_with_fault(w, w.archive, writable, sweep_case, n, fault);
      expect_install_recovers_first(w, old_tree, new_tree, writable, where + " install over it");
      reset_round(w);
      old_tree = tree_of(w.app);
      install_with_fault(w, w.archive, writable, sweep_case, n, fault);
    }
    bool is_new = tree_of(w.app) == new_tree;
    // The next start, as the old or the new version found in place.
    auto outcome = recover_at_start({w.dir(), is_new ? "1.1.0" : "1.0.0", 5, 60, w.key()});
    expect_whole(w, old_tree, new_tree, where);
    auto txn = read_txn(w.dir());
    if (tree_of(w.app) == old_tree) {
      EXPECT_FALSE(txn) << where;
      // A restore keeps the backup; it is the old application whole.
      if (fs::exists(w.dir() / "backup")) {
        EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree) << where;
      }
    } else {
      ASSERT_TRUE(txn) << where;
      EXPECT_EQ(txn->step, TxnStep::awaiting_stable) << where;
      EXPECT_TRUE(outcome.confirm) << where;
      EXPECT_EQ(*tree_manifest(w.dir() / "backup/Orvelle.AppDir"), old_tree) << where;
    }
    // No work folder is left beside the application.
    for (auto& e : fs::directory_iterator(w.apps.path())) EXPECT_EQ(e.path(), w.app) << where;
  }
  EXPECT_GT(points, 10) << sweep_case.mode;
  if (fault == Fault::kill) {
    EXPECT_GT(mid_rounds, 0) << sweep_case.mode;
  }
}

std::error_code nothing_forced(std::string_view) { return {}; }

const SweepCase kSweeps[] = {
    {"swap", nothing_forced},
    {"rename", [](std::string_view p) -> std::error_code { return p == "swap.refuse" ? std::error_code(EINVAL, std::system_category()) : std::error_code(); }},
    {"admin", nothing_forced},
};

TEST(KillSweep, EveryModeEndsOldOrNewWhole) {
  for (const auto& s : kSweeps) sweep(s, Fault::kill);
}

TEST(ErrorSweep, EveryModeRollsBackInProcess) {
  for (const auto& s : kSweeps) sweep(s, Fault::error);
}

TEST(Recovery, DataFolderWithDotSegmentsStillRecoversAdminJournals) {
  SweepWorld w;
  auto data = w.root.path() / "data";
  fs::create_directories(data);
  fs::create_directories(w.root.path() / "x");
  auto dir = *updater_dir(AppFolders{std::unexpected(std::string("-")), w.root.path() / "." / "x" / ".." / "data"});
  auto context = w.context(false);
  context.updater_dir = dir;
  // Stopped once the journal names its work folder in the updater folder.
  set_fault_hook([](std::string_view point) -> std::error_code {
    if (point == "extract") throw Killed{};
    return {};
  });
  try {
    (void)journaled_install(context, w.archive);
  } catch (const Killed&) {
  }
  set_fault_hook({});
  ASSERT_TRUE(read_txn(dir));
  EXPECT_EQ(read_txn(dir)->mode, TxnMode::admin);
  recover_at_start({dir, "1.0.0", 5, 60, w.key()});
  EXPECT_FALSE(read_txn(dir));
  for (const auto& e : fs::directory_iterator(data / "updater"))
    EXPECT_FALSE(e.path().filename().string().starts_with("travail-")) << e.path();
}

// A journal written before the updater folder was resolved names its work folder through
// the link to the data folder; it is the same folder, and is recovered.
TEST(Recovery, AdminJournalWrittenThroughALinkedDataFolderIsRecovered) {
  SweepWorld w;
  auto dir = w.root.path() / "data" / "updater";
  fs::create_directories(dir);
  fs::create_directory_symlink(w.root.path() / "data", w.root.path() / "lien");
  auto staging = w.root.path() / "lien" / "updater" / "travail-1-2";
  fs::create_directories(staging / "nouvelle");
  Txn txn{"1.0.0", "1.1.0", w.app, staging, staging / "nouvelle/Orvelle.AppDir", beside_app(w.app, "ancienne-1-2"),
          w.root.path() / "lien/updater/backup/Orvelle.AppDir", TxnMode::admin, TxnStep::checked, 0, 0, 1, 0};
  ASSERT_TRUE(write_txn(dir, txn));
  recover_at_start({dir, "1.0.0", 5, 60, w.key()});
  EXPECT_FALSE(read_txn(dir)) << testkit::read_file(dir / "update.log");
  EXPECT_FALSE(fs::exists(dir / "travail-1-2"));
  auto installed = journaled_install(w.context(false), w.archive);
  EXPECT_TRUE(installed) << installed.error().text;
}

TEST(Recovery, JournalWithARelativeApplicationPathIsSetAsideOnceLogged) {
  UpdaterWorld w;
  leave_journal_at(w, TxnStep::swapped);
  auto txn = *read_txn(w.dir());
  txn.app = "Orvelle.AppDir";
  txn.staging = ".Orvelle.AppDir.maj-1-2";
  ASSERT_TRUE(write_txn(w.dir(), txn));
  auto backup_tree = tree_of(w.dir() / "backup/Orvelle.AppDir");
  recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key});
  auto log = w.update_log();
  EXPECT_NE(log.find("journal d'installation 1.0.0 → 1.1.0 mis de côté : chemin de l'application invalide "
                     "(Orvelle.AppDir). Journal et sauvegarde gardés dans " +
                     (w.dir() / "install.json.ecarte").string() + " et " + (w.dir() / "backup.ecarte").string() + "."),
            std::string::npos) << log;
  EXPECT_FALSE(fs::exists(w.dir() / "install.json"));
  EXPECT_EQ(tree_of(w.dir() / "backup.ecarte/Orvelle.AppDir"), backup_tree);
  // Nothing stops the next installation, and the set-aside backup stays for a person.
  w.environment.running_version = "1.1.0";
  w.offer("1.2.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.2.0\n");
  EXPECT_EQ(tree_of(w.dir() / "backup.ecarte/Orvelle.AppDir"), backup_tree);
}

TEST(KillSweep, RecoveryKilledItselfEndsLikeOneRecovery) {
  SweepWorld w;
  auto old_tree = tree_of(w.app);
  // Stop the installation right after the exchange, before "swapped" is written.
  int swap_at = 0;
  for (int n = 1; n < 100 && swap_at == 0; ++n) {
    pid_t pid = fork();
    if (pid == 0) {
      int seen = 0;
      set_fault_hook([&](std::string_view point) -> std::error_code {
        ++seen;
        if (point == "swap") _exit(seen);
        return {};
      });
      journaled_install(w.context(true), w.archive);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    swap_at = WEXITSTATUS(status);
  }
  ASSERT_GT(swap_at, 0);
  // The application now holds the new bundle at "swapping": an old launcher (1.0.0)
  // starting finds "other" and leaves it; make the app path missing to force a restore,
  // then kill that restore after its first operation.
  auto txn = *read_txn(w.dir());
  ASSERT_EQ(txn.step, TxnStep::swapping);
  fs::rename(w.app, txn.staging / "moved-away");
  pid_t pid = fork();
  if (pid == 0) {
    set_fault_hook([](std::string_view) -> std::error_code { _exit(9); });
    recover_at_start({w.dir(), "1.0.0", 5, 60, w.key()});
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  recover_at_start({w.dir(), "1.0.0", 6, 60, w.key()});
  EXPECT_EQ(tree_of(w.app), old_tree);
  EXPECT_FALSE(read_txn(w.dir()));
}

}  // namespace
}  // namespace orvelle
