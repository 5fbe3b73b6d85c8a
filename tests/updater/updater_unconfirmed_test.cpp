// A new version installed but not yet confirmed by a stable run: what a start costs, which
// launcher may confirm it, and an installation made meanwhile.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/fault_points.hpp"
#include "updater/installation.hpp"
#include "updater/recovery.hpp"
#include "updater_fixture.hpp"

namespace orvelle {
namespace {

using testkit::FirstMinute;
using testkit::UpdaterWorld;
using testkit::first_minute;
using testkit::runs_what_is_in_place;
using testkit::tree_of;
using testkit::update_to;
using testkit::version_at;
namespace fs = std::filesystem;

std::string advice_to_open(const fs::path& app) {
  return "La mise à jour précédente est installée mais pas encore confirmée : fermez ce launcher, ouvrez celui qui "
         "est dans " + app.string() + " et laissez-le ouvert une minute, puis réessayez.";
}

// Another launcher than the one the journal installed (another copy sharing the data
// folder, an older AppDir a desktop entry still opens) never confirms it: the refusal
// names the one that can, and opening that one gets out.
// 1.0.0 updated to 1.1.0 in its AppDir, not yet started; then another copy of `version` in
// `folder` beside it, sharing the data folder, is the launcher that runs. Answers that copy.
fs::path updated_then_another_copy(UpdaterWorld& w, std::vector<std::string>& old_tree, const std::string& folder,
                                   const std::string& version) {
  runs_what_is_in_place(w);
  old_tree = tree_of(w.app);
  update_to(w, w.offer("1.1.0"));
  auto copy = w.apps.path() / folder / "Orvelle.AppDir";
  testkit::make_appdir(copy, version, w.signer);
  w.environment.executable = copy / "usr/bin/orvelle";
  w.environment.running_version = version;
  return copy;
}

TEST(Unconfirmed, RefusalNamesTheLauncherToOpenAndFollowingItGetsOut) {
  UpdaterWorld w;
  std::vector<std::string> old_tree;
  auto elsewhere = updated_then_another_copy(w, old_tree, "ancien", "1.0.0");
  for (int start = 0; start < 3; ++start)
    recover_at_start({w.dir(), "1.0.0", 5, 60, w.environment.public_key, elsewhere, w.environment.runs_from});
  EXPECT_EQ(read_txn(w.dir())->starts, 0u);
  auto refused = w.headless->call("install_launcher_update");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["message"], advice_to_open(w.app)) << w.update_log();
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree);

  // Followed: the launcher in the named AppDir runs a minute.
  ASSERT_EQ(version_at(w.app), "1.1.0");
  auto minute = recover_at_start({w.dir(), "1.1.0", 6, 60, w.environment.public_key}).confirm;
  ASSERT_TRUE(minute);
  EXPECT_FALSE(confirm_stable(w.dir(), w.environment.public_key, *minute));
  EXPECT_FALSE(read_txn(w.dir()));
  // The other one installs now, into its own AppDir.
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(version_at(elsewhere), "1.1.0");
}

// A release whose own version is below the one offered, started from the AppDir and
// running, installs the next update over itself.
TEST(Unconfirmed, ReleaseBelowTheOfferedVersionInstallsTheNextOne) {
  UpdaterWorld w;
  runs_what_is_in_place(w);
  testkit::TempDir build;
  testkit::make_appdir(build.path() / "Orvelle.AppDir", "1.0.9", w.signer);
  std::string archive = testkit::pack_tar_gz(build.path() / "Orvelle.AppDir");
  update_to(w, {"1.1.0", "Notes", archive, base64_encode(w.signer.sign(archive))});
  w.environment.running_version = "1.0.9";
  auto outcome = recover_at_start({w.dir(), "1.0.9", 5, 60, w.environment.public_key});
  EXPECT_FALSE(outcome.confirm);
  w.offer("1.2.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(version_at(w.app), "1.2.0");
  EXPECT_EQ(version_at(w.dir() / "backup/Orvelle.AppDir"), "1.0.9");
  EXPECT_EQ(read_txn(w.dir())->from, "1.0.9");
}

// A release packed under another version than its build's: signed as 1.1.0, its launcher
// calls itself 1.0.9. Installed, its journal is not left for good: the first start that runs
// the minute closes it, keeps that launcher and the backup of 1.0.0, and the check offers
// 1.1.0 no more (it is in place), while 1.2.0 still is.
TEST(Unconfirmed, ReleaseCallingItselfOlderSettlesAfterItsMinuteAndIsNotOfferedAgain) {
  UpdaterWorld w;
  runs_what_is_in_place(w);
  auto old_tree = tree_of(w.app);
  testkit::TempDir build;
  auto next = build.path() / "Orvelle.AppDir";
  testkit::make_appdir(next, "1.1.0", w.signer);
  testkit::write_file(next / "test-version", "1.0.9\n");
  testkit::sign_appdir(next, w.signer, "1.1.0");
  std::string archive = testkit::pack_tar_gz(next);
  update_to(w, {"1.1.0", "Notes", archive, base64_encode(w.signer.sign(archive))});
  w.environment.running_version = "1.0.9";
  auto older = "mise à jour 1.0.0 → 1.1.0 en place mais ce launcher est en version 1.0.9 : laissée telle quelle.";

  // A start quit within its minute: the journal and the backup stay.
  ASSERT_TRUE(recover_at_start({w.dir(), "1.0.9", 5, 60, w.environment.public_key, w.app, w.environment.runs_from}).confirm);
  EXPECT_NE(w.update_log().find(older), std::string::npos) << w.update_log();
  auto minute = recover_at_start({w.dir(), "1.0.9", 6, 60, w.environment.public_key, w.app, w.environment.runs_from}).confirm;
  ASSERT_TRUE(minute);
  EXPECT_EQ(read_txn(w.dir())->starts, 2u);
  EXPECT_FALSE(confirm_stable(w.dir(), w.environment.public_key, *minute));
  EXPECT_FALSE(read_txn(w.dir())) << w.update_log();
  EXPECT_EQ(version_at(w.app), "1.0.9");
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree);
  EXPECT_NE(w.update_log().find("mise à jour 1.0.0 → 1.1.0 en place et stable mais ce launcher est en version 1.0.9 "
                                ": ce launcher est gardé tel quel et le journal est clos ; la sauvegarde de la "
                                "version remplacée reste dans " +
                                (w.dir() / "backup/Orvelle.AppDir").string() + " jusqu'à la prochaine installation."),
            std::string::npos)
      << w.update_log();
  // The next starts have nothing left to say about it.
  auto lines = w.update_log().size();
  EXPECT_FALSE(recover_at_start({w.dir(), "1.0.9", 7, 60, w.environment.public_key, w.app, w.environment.runs_from}).confirm);
  EXPECT_EQ(w.update_log().size(), lines) << w.update_log();

  w.updates.offer({"1.1.0", "Notes", archive, base64_encode(w.signer.sign(archive))});
  for (int check = 0; check < 2; ++check) {
    auto checked = w.headless->call("check_launcher_update");
    ASSERT_TRUE(checked.ok) << checked.value.dump();
    EXPECT_EQ(checked.value, Json(nullptr));
  }
  EXPECT_NE(w.update_log().find("Version 1.1.0 proposée mais déjà en place : l'application " + w.app.string() +
                                " est la version 1.1.0 signée, bien que ce launcher se dise en version 1.0.9 ; pas "
                                "proposée de nouveau."),
            std::string::npos)
      << w.update_log();
  EXPECT_FALSE(w.headless->call("install_launcher_update").ok);
  w.offer("1.2.0");
  auto checked = w.headless->call("check_launcher_update");
  ASSERT_TRUE(checked.ok);
  EXPECT_EQ(checked.value["version"], "1.2.0");
}

// A newer copy of the launcher started from elsewhere (the downloads), sharing the data
// folder, while the installed one cannot start: its starts count nothing and its minute
// confirms nothing, so the backup of the installed AppDir stays for it.
TEST(Unconfirmed, AnotherCopySharingTheDataFolderNeitherCountsNorConfirmsTheJournal) {
  UpdaterWorld w;
  std::vector<std::string> old_tree;
  auto downloads = updated_then_another_copy(w, old_tree, "downloads", "1.2.0");
  for (int start = 0; start < 3; ++start) {
    auto outcome = recover_at_start({w.dir(), "1.2.0", 5, 60, w.environment.public_key, downloads,
                                     w.environment.runs_from});
    EXPECT_FALSE(outcome.confirm);
    EXPECT_FALSE(outcome.failed);
  }
  ASSERT_TRUE(read_txn(w.dir()));
  EXPECT_EQ(read_txn(w.dir())->starts, 0u);
  EXPECT_FALSE(confirm_stable(w.dir(), w.environment.public_key, testkit::minute_for_journal(w.dir(), "1.2.0")));
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree);
  EXPECT_NE(w.update_log().find("mise à jour 1.0.0 → 1.1.0 de " + w.app.string() +
                                " laissée au launcher de cette application : celui-ci tourne d'ailleurs (" +
                                downloads.string() + ")."),
            std::string::npos)
      << w.update_log();

  // The installed launcher, once it starts and runs its minute, confirms its own.
  w.environment.executable = w.app / "usr/bin/orvelle";
  w.environment.running_version = "1.1.0";
  auto minute = recover_at_start({w.dir(), "1.1.0", 6, 60, w.environment.public_key, w.app,
                                  w.environment.runs_from}).confirm;
  ASSERT_TRUE(minute) << w.update_log();
  EXPECT_FALSE(confirm_stable(w.dir(), w.environment.public_key, *minute));
  EXPECT_FALSE(read_txn(w.dir()));
  EXPECT_NE(w.update_log().find("version 1.1.0 confirmée stable"), std::string::npos) << w.update_log();
}

// Its installation stopped at `point` as by a kill (`refused` failing with EINVAL, as on a
// volume without it), then the next start of 1.1.0, whose stable minute it answers.
std::optional<StableMinute> install_stopped_at(UpdaterWorld& w, const FirstMinute& f, std::string_view point,
                                               std::string_view refused = {}) {
  struct Killed {};
  set_fault_hook([&](std::string_view at) -> std::error_code {
    if (!refused.empty() && at == refused) return {EINVAL, std::system_category()};
    if (at == point) throw Killed{};
    return {};
  });
  try {
    (void)journaled_install(f.context, f.next.archive);
  } catch (const Killed&) {
  }
  set_fault_hook({});
  return recover_at_start({w.dir(), "1.1.0", 6, 60, w.environment.public_key}).confirm;
}

// The new version, started from its AppDir and passing its check, installs a fix within
// its first minute: the new backup is of itself, and the older backup stays whole until
// that one exists, even when the installation is stopped on the way.
TEST(Unconfirmed, NewVersionInstallsInItsFirstMinuteAndKeepsABackupThroughout) {
  UpdaterWorld w;
  auto minute = first_minute(w);
  auto& [old_tree, running_tree, next, context] = minute;

  // Stopped in the middle of its backup copy: the older backup is still there, whole.
  install_stopped_at(w, minute, "copy");
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree) << w.update_log();
  EXPECT_EQ(tree_of(w.app), running_tree);

  // At every step, the backup is the older one or the new one, whole, or the older one
  // waits whole as the previous backup.
  std::vector<std::string> seen;
  set_fault_hook([&](std::string_view point) -> std::error_code {
    auto now = tree_of(w.dir() / "backup/Orvelle.AppDir");
    auto previous = tree_of(w.dir() / kPreviousBackupName / "Orvelle.AppDir");
    if (now != old_tree && now != running_tree && previous != old_tree) seen.push_back(std::string(point));
    return {};
  });
  auto installed = journaled_install(context, next.archive);
  set_fault_hook({});
  ASSERT_TRUE(installed) << installed.error().text << w.update_log();
  EXPECT_TRUE(seen.empty()) << "no whole backup at " << seen.front();
  EXPECT_EQ(version_at(w.app), "1.2.0");
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), running_tree);
  EXPECT_EQ(read_txn(w.dir())->step, TxnStep::awaiting_stable);
  EXPECT_EQ(read_txn(w.dir())->from, "1.1.0");
}

// The fix installed in the first minute, stopped once its own backup is begun and before
// the exchange (a kill, or a move of the backups that fails): the version in place is
// still unconfirmed, so it keeps its journal and the older backup.
TEST(Unconfirmed, FirstMinuteInstallationStoppedBeforeTheExchangeKeepsTheOlderBackup) {
  struct Case {
    const char* name;
    const char* stop_at;
    const char* refused;  // a fault point answering EINVAL: the move just made reports a failure
  };
  const Case cases[] = {
      {"killed between BackedUp and the exchange", "flush.new", ""},
      {"killed between the backups' two moves", "backup.aside", ""},
      {"killed once the new backup is placed", "backup.place", ""},
      {"the older backup's move failing", "", "backup.aside"},
      {"the new backup's move failing", "", "backup.place"},
  };
  for (const auto& c : cases) {
    UpdaterWorld w;
    auto minute = first_minute(w);
    auto stable_minute = install_stopped_at(w, minute, c.stop_at, c.refused);
    const auto& [old_tree, running_tree, next, context] = minute;
    EXPECT_EQ(tree_of(w.app), running_tree) << c.name;
    auto txn = read_txn(w.dir());
    ASSERT_TRUE(txn) << c.name << w.update_log();
    EXPECT_EQ(txn->to, "1.1.0") << c.name;
    EXPECT_EQ(txn->step, TxnStep::awaiting_stable) << c.name;
    EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree) << c.name;
    // And it is still confirmed after a stable run: of the start after the stop, or, when
    // that one settled the stopped installation and took the journal back, of the next.
    if (!stable_minute) stable_minute = recover_at_start({w.dir(), "1.1.0", 7, 60, w.environment.public_key}).confirm;
    ASSERT_TRUE(stable_minute) << c.name;
    EXPECT_FALSE(confirm_stable(w.dir(), w.environment.public_key, *stable_minute)) << c.name;
    EXPECT_FALSE(read_txn(w.dir())) << c.name;
  }
}

// What a stop leaves between the moves of the previous journal and its backup: the
// previous journal alone (stopped just after the installation set it aside, or after the
// by-hand line of an installation made over the unconfirmed version), with its backup
// under either name. The next start takes it back, counts the version in place and asks
// for its stable run, whose confirmation drops the backup.
TEST(Unconfirmed, PreviousJournalLeftAloneIsTakenBackByTheNextStart) {
  struct Case {
    const char* name;
    bool backup_moved;  // the backup waits as the previous one, a copy of the running version in its place
    bool by_installation;  // found by an installation rather than a start
  };
  const Case cases[] = {
      {"set aside, its backup in place", false, false},
      {"set aside, its backup moved", true, false},
      {"found by the next installation", true, true},
  };
  for (const auto& c : cases) {
    UpdaterWorld w;
    auto minute = first_minute(w);
    const auto& [old_tree, running_tree, next, context] = minute;
    fs::rename(w.dir() / "install.json", w.dir() / kPreviousJournalName);
    if (c.backup_moved) {
      fs::rename(w.dir() / "backup", w.dir() / kPreviousBackupName);
      ASSERT_TRUE(copy_tree(w.app, w.dir() / "backup/Orvelle.AppDir"));
    }
    if (c.by_installation) {
      auto installed = journaled_install(context, next.archive);
      ASSERT_TRUE(installed) << c.name << installed.error().text << w.update_log();
      EXPECT_EQ(read_txn(w.dir())->from, "1.1.0") << c.name;
      EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), running_tree) << c.name;
      EXPECT_FALSE(fs::exists(w.dir() / kPreviousJournalName)) << c.name;
      EXPECT_FALSE(fs::exists(w.dir() / kPreviousBackupName)) << c.name;
      continue;
    }
    auto outcome = recover_at_start({w.dir(), "1.1.0", 6, 60, w.environment.public_key});
    EXPECT_TRUE(outcome.confirm) << c.name << w.update_log();
    auto txn = read_txn(w.dir());
    ASSERT_TRUE(txn) << c.name;
    EXPECT_EQ(txn->label(), "1.0.0 → 1.1.0") << c.name;
    EXPECT_EQ(txn->starts, 2u) << c.name;
    EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree) << c.name;
    EXPECT_EQ(testkit::folder_names(w.dir()), (std::vector<std::string>{"backup", "install.json", "update.lock", "update.log"}))
        << c.name;
    ASSERT_TRUE(outcome.confirm) << c.name;
    EXPECT_FALSE(confirm_stable(w.dir(), w.environment.public_key, *outcome.confirm)) << c.name;
    EXPECT_FALSE(read_txn(w.dir())) << c.name;
  }
}

// What an earlier launcher, stopped in an undo or a drop, left: the older journal back as
// install.json while its backup still waits as the previous one, the backup in place half
// removed or gone; or the previous journal dropped and not yet its backup. A start keeps
// the backup of the journal it counts, and drops only the other.
TEST(Unconfirmed, StartKeepsThePreviousBackupThatIsItsJournalsOwn) {
  struct Case {
    const char* name;
    const char* journal_to;          // the journal in place: 1.0.0 → 1.1.0, or 1.1.0 → 1.2.0
    const char* in_backup;           // "half", "none" or "running": what stands as the backup
    bool previous_kept;              // the previous backup is the journal's own
  };
  const Case cases[] = {
      {"older journal back, backup half removed", "1.1.0", "half", true},
      {"older journal back, backup removed", "1.1.0", "none", true},
      {"older journal back, backup still whole", "1.1.0", "running", true},
      {"previous journal dropped, its backup not yet", "1.2.0", "running", false},
  };
  for (const auto& c : cases) {
    UpdaterWorld w;
    auto minute = first_minute(w);
    const auto& [old_tree, running_tree, next, context] = minute;
    fs::rename(w.dir() / "backup", w.dir() / kPreviousBackupName);
    if (std::string_view(c.in_backup) != "none") {
      ASSERT_TRUE(copy_tree(w.app, w.dir() / "backup/Orvelle.AppDir"));
    }
    if (std::string_view(c.in_backup) == "half") fs::remove_all(w.dir() / "backup/Orvelle.AppDir/usr");
    auto txn = *read_txn(w.dir());
    std::string running = "1.1.0";
    if (std::string_view(c.journal_to) == "1.2.0") {
      txn = Txn{"1.1.0", "1.2.0", w.app, txn.staging, txn.newApp, txn.oldSlot, txn.backup, TxnMode::swap,
                TxnStep::awaiting_stable, 0, 0, 2, 1};
      ASSERT_TRUE(write_txn(w.dir(), txn));
      testkit::write_file(w.app / "test-version", "1.2.0\n");
      testkit::sign_appdir(w.app, w.signer);
      running = "1.2.0";
    }
    auto outcome = recover_at_start({w.dir(), running, 6, 60, w.environment.public_key});
    EXPECT_TRUE(outcome.confirm) << c.name << w.update_log();
    EXPECT_FALSE(fs::exists(w.dir() / kPreviousBackupName)) << c.name;
    EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), c.previous_kept ? old_tree : running_tree) << c.name;
    EXPECT_EQ(read_txn(w.dir())->starts, txn.starts + 1) << c.name;
  }
}

// 1.1.0, in its first minute, installs 1.2.0 and cannot start it (execv fails: no ELF
// interpreter, a noexec mount), so it runs on. The minute its start scheduled confirms
// nothing: not the new journal, whose version never ran, nor its backup. The player's
// advice, followed to the letter, gets back a launcher that starts.
TEST(Unconfirmed, FailedRestartInTheFirstMinuteConfirmsNothingAndItsAdviceGetsOut) {
  UpdaterWorld w;
  runs_what_is_in_place(w);
  update_to(w, w.offer("1.1.0"));
  w.environment.running_version = "1.1.0";
  auto minute = recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key}).confirm;
  ASSERT_TRUE(minute);
  auto running_tree = tree_of(w.app);
  w.environment.restart = [&w]() -> std::optional<std::string> {
    return "redémarrage impossible (" + (w.app / "usr/bin/orvelle").string() + ") : No such file or directory";
  };
  w.offer("1.2.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_FALSE(installed.ok);
  ASSERT_EQ(version_at(w.app), "1.2.0");

  // The pending minute of this process, as its timer runs it.
  EXPECT_FALSE(confirm_stable(w.dir(), w.environment.public_key, *minute));
  EXPECT_EQ(w.update_log().find("confirmée stable"), std::string::npos) << w.update_log();
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), running_tree);
  ASSERT_TRUE(read_txn(w.dir()));
  EXPECT_EQ(read_txn(w.dir())->label(), "1.1.0 → 1.2.0");

  // Closed and opened again, the new launcher does not start: the advice's second half.
  EXPECT_EQ(installed.value["message"],
            "La mise à jour est installée, mais la nouvelle version n'a pas pu démarrer : fermez ce launcher et "
            "remettez l'ancienne version à la main avec la commande de la dernière ligne « Pour remettre l'ancienne "
            "version à la main » du journal des mises à jour, " + (w.dir() / "update.log").string() +
            " ; le launcher s'ouvre ensuite dans l'ancienne version.");
  auto commands = testkit::by_hand_commands(w.update_log());
  ASSERT_FALSE(commands.empty()) << w.update_log();
  ASSERT_EQ(testkit::run_by_hand(commands), 0) << commands;
  EXPECT_EQ(tree_of(w.app), running_tree);
  EXPECT_TRUE(verify_bundle(w.app, w.environment.public_key));
  // The launcher opened then is 1.1.0, with nothing left to settle.
  auto outcome = recover_at_start({w.dir(), "1.1.0", 7, 60, w.environment.public_key});
  EXPECT_FALSE(outcome.failed) << w.update_log();
  EXPECT_FALSE(read_txn(w.dir()));
  EXPECT_EQ(tree_of(w.app), running_tree);
}

// The minute confirms the journal its start counted, run by the version it installed, and
// no other: each of these journals keeps its backup.
TEST(Unconfirmed, StableMinuteConfirmsOnlyTheJournalItWasScheduledFor) {
  struct Case {
    const char* name;
    std::function<void(Txn&, StableMinute&)> change;
    bool confirmed;
  };
  const Case cases[] = {
      {"its own journal", [](Txn&, StableMinute&) {}, true},
      {"another from", [](Txn& txn, StableMinute&) { txn.from = "1.0.1"; }, false},
      {"another to", [](Txn& txn, StableMinute&) { txn.to = "1.2.0"; }, false},
      {"another installation of the same versions", [](Txn& txn, StableMinute&) { txn.startedAt += 1; }, false},
      {"no start counted", [](Txn& txn, StableMinute&) { txn.starts = 0; }, false},
      {"run by an older version", [](Txn&, StableMinute& minute) { minute.running_version = "1.0.0"; }, false},
  };
  for (const auto& c : cases) {
    UpdaterWorld w;
    auto old_tree = tree_of(w.app);
    update_to(w, w.offer("1.1.0"));
    auto minute = recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key}).confirm;
    ASSERT_TRUE(minute) << c.name;
    auto txn = *read_txn(w.dir());
    c.change(txn, *minute);
    ASSERT_TRUE(write_txn(w.dir(), txn)) << c.name;
    confirm_stable(w.dir(), w.environment.public_key, *minute);
    EXPECT_EQ(!read_txn(w.dir()), c.confirmed) << c.name << w.update_log();
    EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir").empty(), c.confirmed) << c.name;
    if (!c.confirmed) {
      EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree) << c.name;
    }
  }
}

// An installation that first settles the journal of 1.1.0 journals itself as made from
// the version then in place, not the one the process runs: when the new version then
// fails its check after the exchange, that version, the last stable one, goes back.
TEST(Unconfirmed, InstallationAfterASettledJournalFailingAfterTheExchangePutsTheLastStableBack) {
  struct Case {
    const char* name;
    // From 1.1.0 installed over 1.0.0, not yet run; answers the tree that must come back.
    std::function<std::vector<std::string>(UpdaterWorld&, const std::vector<std::string>& old_tree)> arrange;
  };
  const Case cases[] = {
      // The installation puts 1.0.0 back first, and installs over it.
      {"1.1.0 started three times without its stable minute",
       [](UpdaterWorld& w, const std::vector<std::string>& old_tree) {
         for (int run = 0; run < 3; ++run) recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key});
         EXPECT_EQ(read_txn(w.dir())->starts, 3u);
         w.environment.running_version = "1.1.0";
         return old_tree;
       }},
      // 1.0.0 still runs; with nothing to put back, 1.1.0 in place is the current version.
      {"1.0.0 still running after its restart failed, the backup gone",
       [](UpdaterWorld& w, const std::vector<std::string>&) {
         fs::remove_all(w.dir() / "backup");
         return tree_of(w.app);
       }},
  };
  for (const auto& c : cases) {
    UpdaterWorld w;
    auto old_tree = tree_of(w.app);
    update_to(w, w.offer("1.1.0"));
    auto last_stable = c.arrange(w, old_tree);
    w.offer("1.2.0");
    ASSERT_TRUE(w.headless->call("check_launcher_update").ok) << c.name;
    // The new AppDir changed once exchanged: its check in place fails.
    bool flushed = false;
    bool spoiled = false;
    set_fault_hook([&](std::string_view point) -> std::error_code {
      if (point == "flush.new") flushed = true;
      if (flushed && !spoiled && point == "swap") {
        testkit::write_file(w.app / "intrus", "x");
        spoiled = true;
      }
      return {};
    });
    auto installed = w.headless->call("install_launcher_update");
    set_fault_hook({});
    ASSERT_FALSE(installed.ok) << c.name;
    ASSERT_TRUE(spoiled) << c.name << w.update_log();
    EXPECT_EQ(tree_of(w.app), last_stable) << c.name << w.update_log();
    EXPECT_NE(w.update_log().find("ancienne version remise en place"), std::string::npos) << c.name << w.update_log();
    EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), last_stable) << c.name;
    EXPECT_FALSE(read_txn(w.dir())) << c.name;
  }
}

// Which launcher this process is: the file it runs, found in the AppDir at a path.
TEST(Unconfirmed, ThisLauncherIsTheFileItRunsNotACopy) {
  testkit::TempDir apps;
  auto self = fs::read_symlink("/proc/self/exe");
  auto started = apps.path() / "started/Orvelle.AppDir/usr/bin/orvelle";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool runs;
  };
  const Case cases[] = {
      {"the same file", [&](const fs::path& at) { fs::create_hard_link(self, at); }, true},
      {"another file", [](const fs::path& at) { testkit::write_file(at, "#!/bin/sh\n"); }, false},
      {"no launcher", [](const fs::path&) {}, false},
  };
  for (const auto& c : cases) {
    auto app = apps.path() / c.name / "Orvelle.AppDir";
    fs::create_directories(app / "usr/bin");
    try {
      c.make(app / "usr/bin/orvelle");
    } catch (const fs::filesystem_error& e) {
      GTEST_SKIP() << "no hard link to the test program here: " << e.what();
    }
    EXPECT_EQ(runs_launcher_of(started, app), c.runs) << c.name;
  }
  EXPECT_FALSE(runs_launcher_of(self, apps.path() / "the same file/Orvelle.AppDir")) << "not started from an AppDir";
}

// Every file of the AppDir opened while `run` runs, found by inotify.
std::vector<std::string> files_opened(const fs::path& app, const std::function<void()>& run) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  std::map<int, fs::path> folders;
  for (auto& e : fs::recursive_directory_iterator(app))
    if (e.is_directory() && !e.is_symlink())
      folders[::inotify_add_watch(fd, e.path().c_str(), IN_OPEN | IN_ONLYDIR)] = e.path();
  run();
  std::vector<std::string> opened;
  for (const auto& event : testkit::pending_events(fd))
    if (!event.name.empty() && !(event.mask & IN_ISDIR)) opened.push_back((folders[event.watch] / event.name).string());
  ::close(fd);
  return opened;
}

// The start after an update counts itself without reading the AppDir's files; the
// confirmation checks them before it drops the backup, and keeps it when they fail.
TEST(Unconfirmed, StartReadsNoFileOfTheBundleAndTheConfirmationChecksIt) {
  UpdaterWorld w;
  auto old_tree = tree_of(w.app);
  update_to(w, w.offer("1.1.0"));
  RecoveryOutcome outcome;
  auto opened = files_opened(w.app / "usr", [&] {
    outcome = recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key});
  });
  EXPECT_TRUE(opened.empty()) << "read at start: " << opened.front();
  EXPECT_TRUE(outcome.confirm);
  EXPECT_EQ(read_txn(w.dir())->starts, 1u);

  testkit::write_file(w.app / "usr/bin/orvelle", "#!/bin/sh\nexit 1\n");
  w.environment.running_version = "1.1.0";
  w.environment.stable_delay = std::chrono::milliseconds(10);
  runs_what_is_in_place(w);
  run_update_recovery(w.headless->context());
  auto& failed = w.headless->context().failed;
  auto reported = [&] {
    std::lock_guard guard(failed.lock);
    return failed.record;
  };
  for (int i = 0; i < 500 && !reported(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(reported()) << w.update_log();
  EXPECT_EQ(reported()->to, "1.1.0");
  EXPECT_NE(w.update_log().find("ÉCHEC : signature de la nouvelle version invalide (contenu différent du manifeste : "
                                "usr/bin/orvelle). Sauvegarde conservée : " +
                                (w.dir() / "backup/Orvelle.AppDir").string()),
            std::string::npos) << w.update_log();
  EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), old_tree);
  ASSERT_TRUE(read_txn(w.dir()));
  EXPECT_EQ(read_txn(w.dir())->step, TxnStep::awaiting_stable);
  EXPECT_EQ(w.update_log().find("confirmée stable"), std::string::npos);
}

}  // namespace
}  // namespace orvelle
