// Putting the old version back: the restore never nests and never removes first, the
// by-hand commands copy before they remove, the administrator's copies are root's and
// checked, the old version is what equals the backup, and the texts say what happened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/fault_points.hpp"
#include "updater/installation.hpp"
#include "updater/recovery.hpp"
#include "updater/root_copy.hpp"
#include "updater_fixture.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;
using testkit::tree_of;

using testkit::as_player_in_admin_mode;
using testkit::expect_roots;
using testkit::kPlayer;
constexpr std::string_view kPersonNeeded =
    "Une mise à jour précédente n'a pas pu être annulée : remettez l'ancienne version à la main comme l'indique le "
    "journal des mises à jour (update.log), puis réessayez.";

void chown_tree(const fs::path& root, uid_t uid) {
  ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0);
  for (auto& e : fs::recursive_directory_iterator(root)) ASSERT_EQ(::lchown(e.path().c_str(), uid, uid), 0);
}

// pkexec's stand-in: runs its command as is, as root.
struct StandInPkexec {
  testkit::TempDir bin;
  fs::path program = bin.path() / "pkexec";
  std::vector<std::string> scripts;
  StandInPkexec() {
    testkit::write_file(program, "#!/bin/sh\nexec \"$@\"\n");
    fs::permissions(program, fs::perms(0755));
  }
  AdminRunner runner() {
    return [this](const std::string& script) {
      scripts.push_back(script);
      return run_script_as_admin(program, script);
    };
  }
};

// The folders of one installation of 1.0.0 → 1.1.0, made by hand at a chosen step.
struct RestoreWorld {
  testkit::MinisignSigner signer;
  testkit::TempDir root;
  testkit::TempDir apps;
  fs::path app = apps.path() / "Orvelle.AppDir";
  fs::path dir = root.path() / "updater";
  fs::path new_build = root.path() / "build/Orvelle.AppDir";
  Txn txn;

  explicit RestoreWorld(TxnMode mode, TxnStep step = TxnStep::swapped) {
    testkit::make_appdir(app, "1.0.0", signer);
    testkit::make_appdir(new_build, "1.1.0", signer, "#!/bin/sh\necho 1.1.0\n");
    bool admin = mode == TxnMode::admin;
    fs::path staging = admin ? dir / "travail-1-1" : apps.path() / ".Orvelle.AppDir.maj-1-1";
    struct stat st {};
    ::lstat(app.c_str(), &st);
    txn = Txn{"1.0.0", "1.1.0", app, staging, staging / "nouvelle/Orvelle.AppDir",
              admin ? beside_app(app, "ancienne-1-1") : staging / "ancienne.AppDir", dir / "backup/Orvelle.AppDir",
              mode, step, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 1, 0};
    fs::create_directories(staging);
    EXPECT_TRUE(copy_tree(app, txn.backup));
    EXPECT_TRUE(write_txn(dir, txn));
  }
  std::string key() const { return signer.public_key_setting(); }
  std::string log() const { return testkit::read_file(dir / "update.log"); }
  // The refused new version in place, the old one gone from its folder.
  void new_failing_in_place() {
    fs::remove_all(app);
    ASSERT_TRUE(copy_tree(new_build, app));
    testkit::write_file(app / "intrus", "x");
  }
  InstallContext context(AdminRunner admin) const {
    return InstallContext{.updater_dir = dir, .app = app, .from = "1.0.0", .to = "1.1.0",
                          .log = [d = dir](std::string_view line) { append_updater_log_line(d, line); },
                          .verify = [k = key()](const fs::path& p) { return verify_bundle(p, k); },
                          .admin = std::move(admin), .allow_exchange = true,
                          .writable = txn.mode != TxnMode::admin, .public_key = key()};
  }
};

// What `rm -rf` cannot remove (an immutable file here; a busy mount point, an I/O error)
// must never make the restore copy the backup into what is left.
TEST(Restore, WhatCannotBeRemovedNeverNestsTheBackup) {
  RestoreWorld w(TxnMode::admin);
  auto old_tree = tree_of(w.txn.backup);
  w.new_failing_in_place();
  if (std::system(("chattr +i " + shell_quote(w.app / "intrus") + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no immutable files here";
  StandInPkexec pkexec;
  auto restored = as_player_in_admin_mode([&] { return restore_app(w.txn, pkexec.runner(), w.key()); });
  std::system(("chattr -R -i " + shell_quote(w.apps.path()) + " 2>/dev/null").c_str());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(tree_of(w.app), old_tree);
  EXPECT_FALSE(fs::exists(w.app / "Orvelle.AppDir"));
  EXPECT_TRUE(same_tree(w.app, w.txn.backup));
}

// An old AppDir half removed in the work folder keeps its inode: never taken for the old version.
TEST(Restore, HalfRemovedOldFolderIsNotPutBack) {
  RestoreWorld w(TxnMode::swap);
  auto old_tree = tree_of(w.txn.backup);
  // The exchange moved the old AppDir into the work folder, then its removal stopped midway.
  fs::create_directories(w.txn.newApp.parent_path());
  fs::rename(w.app, w.txn.newApp);
  fs::remove(w.txn.newApp / "test-version");
  w.new_failing_in_place();
  auto restored = restore_app(w.txn, no_admin_at_startup, w.key());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(tree_of(w.app), old_tree);
}

// A restore whose result differs from the backup is not a restore: the backup stays.
TEST(Restore, DoneOnlyWhenTheTreeInPlaceEqualsTheBackup) {
  RestoreWorld w(TxnMode::swap);
  w.new_failing_in_place();
  // Something changes the tree on its way in (a failing disk, another process).
  set_fault_hook([&](std::string_view point) -> std::error_code {
    if (point == "swap") testkit::write_file(w.app / "test-version", "9.9.9\n");
    return {};
  });
  auto restored = restore_app(w.txn, no_admin_at_startup, w.key());
  set_fault_hook({});
  EXPECT_FALSE(restored);
  EXPECT_TRUE(fs::is_directory(w.txn.backup));
}

// Ways a backup stops matching its signed manifest: half removed, changed, a file the
// release does not have.
struct Damage {
  const char* name;
  std::function<void(const fs::path& backup)> apply;
};
const Damage kDamages[] = {
    {"half removed", [](const fs::path& b) { fs::remove(b / "usr/bin/orvelle"); }},
    {"changed", [](const fs::path& b) { testkit::write_file(b / "usr/bin/orvelle", "#!/bin/sh\nexit 7\n"); }},
    {"extra file", [](const fs::path& b) { testkit::write_file(b / "usr/bin/intrus", "x"); }},
};

// The installation that follows fails at its extraction.
testkit::Reply install_failing_at_extraction(testkit::UpdaterWorld& w) {
  set_fault_hook([](std::string_view point) -> std::error_code {
    if (point == "extract") return {EIO, std::system_category()};
    return {};
  });
  auto installed = w.headless->call("install_launcher_update");
  set_fault_hook({});
  return installed;
}

// 1.1.0 never ran a stable minute in three starts, so the installation of 1.2.0 puts 1.0.0
// back first: only a backup that passes its signed manifest may replace the working 1.1.0.
// Refused, 1.1.0 stays, update.log says why and gives no line that would put it back; the
// advice of the failed installation, followed, installs 1.2.0.
TEST(Restore, OnlyABackupThatPassesItsManifestReplacesTheVersionInPlace) {
  std::vector<Damage> cases(std::begin(kDamages), std::end(kDamages));
  cases.push_back({"whole", [](const fs::path&) {}});
  for (const auto& c : cases) {
    bool whole = std::string_view(c.name) == "whole";
    testkit::UpdaterWorld w;
    auto old_tree = tree_of(w.app);
    w.offer("1.1.0");
    ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
    ASSERT_TRUE(w.headless->call("install_launcher_update").ok) << w.update_log();
    c.apply(w.dir() / "backup/Orvelle.AppDir");
    for (int start = 0; start < 3; ++start) recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key});
    auto running_tree = tree_of(w.app);
    w.environment.running_version = "1.1.0";
    w.offer("1.2.0");
    ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
    // What the installation of 1.1.0 wrote before its restart is not what this one says.
    auto written_before = w.update_log().size();
    auto failed = install_failing_at_extraction(w);
    ASSERT_FALSE(failed.ok) << c.name;
    auto log = w.update_log();
    if (whole) {
      EXPECT_EQ(tree_of(w.app), old_tree) << log;
      EXPECT_NE(log.find("ancienne version restaurée dans " + w.app.string()), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(tree_of(w.app), running_tree) << c.name << log;
    EXPECT_NE(log.find("ne correspond pas au manifeste signé de la version 1.0.0"), std::string::npos) << c.name << log;
    EXPECT_EQ(log.find("lancez : ", written_before), std::string::npos) << c.name << log;
    EXPECT_EQ(log.find("restaurée"), std::string::npos) << c.name << log;
    // "Réessayez plus tard", followed.
    ASSERT_EQ(failed.value["message"], "La mise à jour a échoué. Réessayez plus tard ; le launcher actuel reste utilisable.");
    auto installed = w.headless->call("install_launcher_update");
    ASSERT_TRUE(installed.ok) << c.name << installed.value.dump() << w.update_log();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.2.0\n") << c.name;
    EXPECT_EQ(tree_of(w.dir() / "backup/Orvelle.AppDir"), running_tree) << c.name;
  }
}

// Every other path that puts a backup in place refuses it too: the start that finds no
// AppDir, the undo of an installation whose exchange failed, the by-hand line.
TEST(Restore, EveryRestoreRefusesABackupThatFailsItsManifest) {
  for (const auto& c : kDamages) {
    {
      RestoreWorld w(TxnMode::swap);
      c.apply(w.txn.backup);
      fs::remove_all(w.app);
      recover_at_start({w.dir, "1.0.0", 5, 60, w.key()});
      EXPECT_FALSE(fs::exists(w.app)) << c.name;
      EXPECT_NE(w.log().find("ne correspond pas au manifeste signé de la version 1.0.0"), std::string::npos)
          << c.name << w.log();
      EXPECT_EQ(w.log().find("lancez : "), std::string::npos) << c.name << w.log();
      // The player's own restore: no administrator was ever involved.
      EXPECT_EQ(w.log().find("administrateur"), std::string::npos) << c.name << w.log();
      EXPECT_TRUE(read_txn(w.dir)) << c.name;
    }
    for (TxnMode mode : {TxnMode::swap, TxnMode::admin}) {
      RestoreWorld w(mode);
      c.apply(w.txn.backup);
      w.new_failing_in_place();
      EXPECT_FALSE(by_hand_line(w.txn, w.dir, w.key())) << c.name << txn_mode_name(mode);
    }
    {
      // The exchange is made, then reported failed, with the backup damaged meanwhile.
      testkit::UpdaterWorld w;
      w.offer("1.1.0");
      ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
      bool swapped = false;
      set_fault_hook([&](std::string_view point) -> std::error_code {
        if (point != "swap" || std::exchange(swapped, true)) return {};
        c.apply(w.dir() / "backup/Orvelle.AppDir");
        return {EIO, std::system_category()};
      });
      auto failed = w.headless->call("install_launcher_update");
      set_fault_hook({});
      ASSERT_FALSE(failed.ok) << c.name;
      auto log = w.update_log();
      EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n") << c.name << log;
      EXPECT_NE(log.find("ne correspond pas au manifeste signé de la version 1.0.0"), std::string::npos) << c.name << log;
      EXPECT_EQ(log.find("pour la remettre à la main"), std::string::npos) << c.name << log;
      EXPECT_EQ(log.find("administrateur"), std::string::npos) << c.name << log;
      EXPECT_EQ(log.find("lancez : "), std::string::npos) << c.name << log;
      // "Réessayez plus tard", followed: 1.1.0, whole in place, waits for its stable minute,
      // and the advice that says so, followed, confirms it.
      auto again = w.headless->call("install_launcher_update");
      ASSERT_FALSE(again.ok) << c.name;
      ASSERT_EQ(again.value["message"], "La mise à jour précédente est installée mais pas encore confirmée : fermez ce "
                                        "launcher, ouvrez celui qui est dans " + w.app.string() +
                                        " et laissez-le ouvert une minute, puis réessayez.") << c.name << w.update_log();
      auto minute = recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key}).confirm;
      ASSERT_TRUE(minute) << c.name;
      EXPECT_FALSE(confirm_stable(w.dir(), w.environment.public_key, *minute)) << c.name;
      EXPECT_FALSE(read_txn(w.dir())) << c.name << w.update_log();
      EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n") << c.name;
    }
  }
}

// The by-hand line, run once the backup is gone (a later update confirmed, an older line
// run again): nothing happens to the AppDir.
TEST(ByHand, CommandsDoNothingWithoutTheBackup) {
  for (TxnMode mode : {TxnMode::swap, TxnMode::admin}) {
    RestoreWorld w(mode);
    w.new_failing_in_place();
    auto line = by_hand_line(w.txn, w.dir, w.key());
    ASSERT_TRUE(line) << txn_mode_name(mode);
    auto commands = line->substr(line->find("lancez : ") + std::string_view("lancez : ").size());
    auto in_place = tree_of(w.app);
    fs::remove_all(w.dir / "backup");
    EXPECT_FALSE(by_hand_line(w.txn, w.dir, w.key())) << txn_mode_name(mode);
    StandInPkexec pkexec;
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    int ran = std::system(
        ("PATH=" + shell_quote(pkexec.bin.path()) + ":" + path + " /bin/sh -c " + shell_quote(commands)).c_str());
    EXPECT_NE(ran, 0) << txn_mode_name(mode);
    EXPECT_EQ(tree_of(w.app), in_place) << txn_mode_name(mode) << commands;
  }
}

// DISTRIBUTION.md shows the line update.log ends with: it is the line the launcher writes,
// word for word, for its example's paths.
TEST(ByHand, DistributionShowsTheLineTheLauncherWrites) {
  RestoreWorld w(TxnMode::swap);
  w.new_failing_in_place();
  auto line = by_hand_line(w.txn, w.dir, w.key());
  ASSERT_TRUE(line);
  auto as_in_example = [](std::string text, const std::string& path, std::string_view example) {
    for (auto at = text.find(path); at != std::string::npos; at = text.find(path, at + example.size()))
      text.replace(at, path.size(), example);
    return text;
  };
  auto shown = as_in_example(*line, w.dir.string(), "/home/ana/.local/share/com.orvelle.vivero/updater");
  shown = as_in_example(shown, w.apps.path().string(), "/home/ana/Applications");
  shown = as_in_example(shown, ".Orvelle.AppDir.maj-1-1", ".Orvelle.AppDir.maj-1765960000000-4242");
  auto guide = testkit::read_file(fs::path(__FILE__).parent_path() / "../../packaging/DISTRIBUTION.md");
  EXPECT_NE(guide.find("\n" + shown + "\n"), std::string::npos) << shown;
}

// The by-hand commands flush the copy to the disk before they move it in, and the moves
// before they remove anything, as the launcher's own restore does.
TEST(ByHand, CommandsFlushBeforeMovingAndBeforeRemoving) {
  RestoreWorld w(TxnMode::swap);
  auto old_tree = tree_of(w.txn.backup);
  fs::remove_all(w.app);
  as_player_in_admin_mode([&] { return recover_at_start({w.dir, "1.0.0", 5, 60, w.key()}); });
  auto log = w.log();
  auto at = log.find("lancez : ");
  ASSERT_NE(at, std::string::npos) << log;
  auto line = log.substr(at + 9, log.find('\n', at) - at - 9);
  testkit::TempDir bin;
  auto calls = bin.path() / "calls";
  for (std::string tool : {"sync", "mv", "rm", "cp"}) {
    testkit::write_file(bin.path() / tool, "#!/bin/sh\necho " + tool + " >> " + shell_quote(calls) + "\nexec /bin/" +
                                               tool + " \"$@\"\n");
    fs::permissions(bin.path() / tool, fs::perms(0755));
  }
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ASSERT_EQ(std::system(("PATH=" + shell_quote(bin.path()) + ":" + path + " /bin/sh -c " + shell_quote(fs::path(line)))
                            .c_str()),
            0);
  EXPECT_EQ(tree_of(w.app), old_tree);
  std::vector<std::string> order;
  std::istringstream words(testkit::read_file(calls));
  for (std::string word; words >> word;) order.push_back(word);
  auto first_mv = std::find(order.begin(), order.end(), "mv");
  auto last_mv = std::find(order.rbegin(), order.rend(), "mv").base();
  ASSERT_NE(first_mv, order.end());
  auto last_cp = std::find(order.rbegin(), order.rend(), "cp").base();
  EXPECT_TRUE(std::find(last_cp, first_mv, "sync") != first_mv) << "no flush between the copy and the move";
  auto first_rm_after = std::find(last_mv, order.end(), "rm");
  ASSERT_NE(first_rm_after, order.end());
  EXPECT_TRUE(std::find(last_mv, first_rm_after, "sync") != first_rm_after)
      << "no flush between the move and the removal";
}

// The confirmation killed between the backup's removal and the journal's: the journal stays
// at awaiting_stable without a backup. Three short runs later the installation goes on:
// the version in place passing its check is the current version, and no by-hand line.
TEST(ByHand, NoBackupLeftMeansTheVersionInPlaceIsTheCurrentOne) {
  testkit::UpdaterWorld w;
  w.offer("1.1.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  ASSERT_TRUE(w.headless->call("install_launcher_update").ok) << w.update_log();
  fs::remove_all(w.dir() / "backup");
  for (int start = 0; start < 3; ++start) recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key});
  ASSERT_EQ(read_txn(w.dir())->starts, 3u);
  w.environment.running_version = "1.1.0";
  w.offer("1.2.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.2.0\n");
  // No by-hand line until the one each installation writes before its restart.
  auto log = w.update_log();
  auto second = log.find("installation demandée (1.1.0 → 1.2.0).");
  auto restart = log.find("si la version 1.2.0 ne s'ouvre pas", second);
  ASSERT_NE(restart, std::string::npos) << log;
  EXPECT_EQ(log.substr(second, restart - second).find("lancez : "), std::string::npos) << log;
  EXPECT_EQ(testkit::read_file(w.dir() / "backup/Orvelle.AppDir/test-version"), "1.1.0\n");
}

// Admin mode: what goes in place is root's with no group or other write, after an
// installation and after a restore, though the player unpacked and backed it up.
TEST(AdminCopies, WhatGoesInPlaceIsRoots) {
  {
    RestoreWorld w(TxnMode::admin, TxnStep::swapping);
    ASSERT_TRUE(copy_tree(w.new_build, w.txn.newApp));
    fs::permissions(w.txn.newApp / "test-version", fs::perms(0664));
    fs::permissions(w.txn.newApp / "test-version", fs::perms::set_uid, fs::perm_options::add);
    testkit::sign_appdir(w.txn.newApp, w.signer);
    chown_tree(w.txn.newApp, kPlayer);
    StandInPkexec pkexec;
    auto replaced = as_player_in_admin_mode([&] { return replace_app(w.txn, w.context(pkexec.runner())); });
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
    expect_roots(w.app, "installation ");
    EXPECT_FALSE(fs::exists(w.txn.oldSlot));
    EXPECT_FALSE(fs::exists(beside_app(w.app, "nouvelle")));
  }
  {
    RestoreWorld w(TxnMode::admin);
    fs::permissions(w.txn.backup / "test-version", fs::perms(0664));
    testkit::sign_appdir(w.txn.backup, w.signer);
    chown_tree(w.txn.backup, kPlayer);
    w.new_failing_in_place();
    chown_tree(w.app, kPlayer);
    StandInPkexec pkexec;
    auto restored = as_player_in_admin_mode([&] { return restore_app(w.txn, pkexec.runner(), w.key()); });
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.0.0\n");
    expect_roots(w.app, "restore ");
    EXPECT_TRUE(holds_old_version(w.app, w.txn));
    for (auto& e : fs::directory_iterator(w.apps.path())) EXPECT_EQ(e.path(), w.app);
  }
}

// A backup the player's processes changed is never copied in place by root: not before
// the prompt, not between the launcher's check and root's copy.
TEST(AdminCopies, ChangedBackupIsNeverPutInPlace) {
  for (bool during : {false, true}) {
    RestoreWorld w(TxnMode::admin);
    w.new_failing_in_place();
    auto in_place = tree_of(w.app);
    if (!during) testkit::write_file(w.txn.backup / "usr/bin/orvelle", "#!/bin/sh\nexit 7\n");
    StandInPkexec pkexec;
    auto runner = pkexec.runner();
    auto restored = as_player_in_admin_mode([&] {
      return restore_app(w.txn, [&](const std::string& script) {
        if (during) testkit::write_file(w.txn.backup / "usr/bin/orvelle", "#!/bin/sh\nexit 7\n");
        return runner(script);
      }, w.key());
    });
    EXPECT_FALSE(restored) << during;
    EXPECT_EQ(tree_of(w.app), in_place) << during;
    EXPECT_FALSE(fs::exists(beside_app(w.app, "restauree"))) << during;
  }
}

// Root's digest of its copy is the launcher's of the tree it read, odd names and the
// player's modes included; a tree with an entry its manifest does not list is refused.
TEST(AdminCopies, RootDigestMatchesTheLaunchers) {
  testkit::MinisignSigner signer;
  testkit::TempDir t;
  auto tree = t.path() / "build/Orvelle.AppDir";
  testkit::make_appdir(tree, "1.1.0", signer);
  testkit::write_file(tree / "usr/share/a b\\c'd", "contenu");
  testkit::write_file(tree / ".directory", "[Desktop Entry]\n");
  fs::permissions(tree / ".directory", fs::perms(0664));
  testkit::sign_appdir(tree, signer);
  fs::permissions(tree / "usr", fs::perms(0777));
  auto digest = root_copy_digest(tree, signer.public_key_setting());
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_TRUE(root_copy_digest(tree, signer.public_key_setting(), "1.1.0"));
  EXPECT_FALSE(root_copy_digest(tree, signer.public_key_setting(), "1.0.0"));
  testkit::write_file(tree / "usr/extra", "x");
  EXPECT_FALSE(root_copy_digest(tree, signer.public_key_setting()));
  fs::remove(tree / "usr/extra");

  auto app = t.path() / "apps/Orvelle.AppDir";
  testkit::make_appdir(app, "1.0.0", signer);
  auto old_slot = beside_app(app, "ancienne-1-1");
  auto run = [](const std::string& script) {
    return std::system(("/bin/sh -c " + shell_quote(fs::path(script)) + " 2>/dev/null").c_str());
  };
  auto in_place = tree_of(app);
  auto other = *digest;
  other.digest = std::string(64, '0');
  EXPECT_NE(run(root_install_script(app, old_slot, tree, other)), 0);
  EXPECT_EQ(tree_of(app), in_place);
  EXPECT_EQ(run(root_install_script(app, old_slot, tree, *digest)), 0);
  EXPECT_TRUE(same_tree(app, tree, kRootDroppedModeBits));
  EXPECT_EQ(testkit::folder_names(app.parent_path()), std::vector<std::string>{"Orvelle.AppDir"});
}

TEST(AdminCopies, ManifestEntriesAreReadLineByLine) {
  auto entries = parse_manifest_entries(
      "usr\td\t755\t\t\t\nusr/bin/orvelle\tf\t4755\t17\tabc\t\nlien\tl\t777\t\t\tusr/bin/orvelle\n"
      "mauvais\tf\t9x9\t1\t\t\ncourt\tf\t644\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries["usr"].kind, 'd');
  EXPECT_EQ(entries["usr/bin/orvelle"].mode, 04755u);
  EXPECT_EQ(entries["usr/bin/orvelle"].size, "17");
  EXPECT_EQ(entries["usr/bin/orvelle"].sha256, "abc");
  EXPECT_EQ(entries["lien"].target, "usr/bin/orvelle");
}

// The old folder with a file a file manager added and the modes of the player's umask is
// still the old version: nothing was replaced, so nothing needs restoring.
TEST(Recognition, OldFolderWithStrayFilesIsTheOldVersion) {
  for (TxnStep step : {TxnStep::backed_up, TxnStep::swapping}) {
    testkit::MinisignSigner signer;
    testkit::TempDir root, apps;
    auto app = apps.path() / "Orvelle.AppDir";
    auto dir = root.path() / "updater";
    testkit::make_appdir(app, "1.0.0", signer);
    testkit::write_file(app / ".directory", "[Desktop Entry]\nIcon=orvelle\n");
    fs::permissions(app / "test-version", fs::perms(0664));
    struct stat st {};
    ::lstat(app.c_str(), &st);
    Txn txn{"1.0.0", "1.1.0", app, dir / "travail-1-1", dir / "travail-1-1/nouvelle/Orvelle.AppDir",
            beside_app(app, "ancienne-1-1"), dir / "backup/Orvelle.AppDir", TxnMode::admin, step,
            static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 1, 0};
    ASSERT_TRUE(copy_tree(app, txn.backup));
    // The same folder put back as a copy: another inode.
    ASSERT_TRUE(copy_tree(app, apps.path() / "copie"));
    fs::remove_all(app);
    fs::rename(apps.path() / "copie", app);
    ASSERT_TRUE(write_txn(dir, txn));
    recover_at_start({dir, "1.0.0", 5, 60, signer.public_key_setting()});
    auto log = testkit::read_file(dir / "update.log");
    EXPECT_EQ(log.find("nouvelle version"), std::string::npos) << txn_step_name(step) << log;
    EXPECT_EQ(log.find("laissée telle quelle"), std::string::npos) << txn_step_name(step) << log;
    EXPECT_FALSE(read_txn(dir)) << txn_step_name(step) << log;
    EXPECT_TRUE(fs::exists(app / ".directory"));
  }
}

// Same, found by the next installation with the administrator prompt cancelled: one
// prompt, refused, and the old version stays; no by-hand refusal.
TEST(Recognition, CancelledPromptOverAnOldFolderWithStrayFilesNeedsNoPerson) {
  RestoreWorld w(TxnMode::admin, TxnStep::swapping);
  testkit::write_file(w.app / ".directory", "[Desktop Entry]\n");
  fs::remove_all(w.txn.backup);
  ASSERT_TRUE(copy_tree(w.app, w.txn.backup));
  ASSERT_TRUE(copy_tree(w.app, w.apps.path() / "copie"));
  fs::remove_all(w.app);
  fs::rename(w.apps.path() / "copie", w.app);
  int prompts = 0;
  auto cancelled = [&](const std::string&) -> std::expected<void, std::string> {
    ++prompts;
    return std::unexpected(std::string("droits administrateur refusés ou script en échec : annulé"));
  };
  auto archive = testkit::pack_tar_gz(w.new_build);
  auto installed = as_player_in_admin_mode([&] { return journaled_install(w.context(cancelled), archive); });
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().message, kPersonNeeded) << w.log();
  EXPECT_EQ(prompts, 1) << w.log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.0.0\n");
  EXPECT_TRUE(fs::exists(w.app / ".directory"));
  EXPECT_EQ(w.log().find("ÉCHEC DE LA RESTAURATION"), std::string::npos) << w.log();
}

// The failure line of a restore says whether the application is absent: at start with
// nothing in place, at the next installation with the refused version still there.
TEST(Texts, RestoreFailureSaysWhatIsInPlace) {
  for (bool absent : {true, false}) {
    RestoreWorld w(TxnMode::admin);
    auto cancelled = [](const std::string&) -> std::expected<void, std::string> {
      return std::unexpected(std::string("droits administrateur refusés ou script en échec : annulé"));
    };
    if (absent) {
      fs::remove_all(w.app);
      as_player_in_admin_mode([&] { return recover_at_start({w.dir, "1.0.0", 5, 60, w.key()}); });
    } else {
      w.new_failing_in_place();
      auto archive = testkit::pack_tar_gz(w.new_build);
      as_player_in_admin_mode([&] { return journaled_install(w.context(cancelled), archive); });
    }
    auto log = w.log();
    EXPECT_EQ(log.find("ÉCHEC : application absente après une installation interrompue") != std::string::npos, absent)
        << log;
    if (!absent) {
      EXPECT_NE(log.find("ÉCHEC : ancienne version non remise en place après une installation interrompue ("),
                std::string::npos) << log;
    }
  }
}

// A second unsafe journal set aside keeps the first one and its backup.
TEST(Texts, SecondSetAsideKeepsTheFirst) {
  testkit::TempDir root, elsewhere;
  auto dir = root.path() / "updater";
  for (const char* version : {"1.1.0", "1.2.0"}) {
    Txn txn{"1.0.0", version, "/opt/Orvelle.AppDir", elsewhere.path(), elsewhere.path() / "n",
            elsewhere.path() / "o", dir / "backup/Orvelle.AppDir", TxnMode::swap, TxnStep::swapped, 0, 0, 1, 0};
    testkit::write_file(dir / "backup/Orvelle.AppDir/test-version", std::string(version) + "\n");
    ASSERT_TRUE(write_txn(dir, txn));
    recover_at_start({dir, "1.0.0", 5, 60, ""});
  }
  EXPECT_FALSE(read_txn(dir));
  auto first = testkit::read_file(dir / "install.json.ecarte");
  auto second = testkit::read_file(dir / "install.json.ecarte-2");
  EXPECT_NE(first.find("\"1.1.0\""), std::string::npos) << first;
  EXPECT_NE(second.find("\"1.2.0\""), std::string::npos) << second;
  EXPECT_EQ(testkit::read_file(dir / "backup.ecarte/Orvelle.AppDir/test-version"), "1.1.0\n");
  EXPECT_EQ(testkit::read_file(dir / "backup.ecarte-2/Orvelle.AppDir/test-version"), "1.2.0\n");
  EXPECT_NE(testkit::read_file(dir / "update.log").find((dir / "install.json.ecarte-2").string()), std::string::npos);
}

}  // namespace
}  // namespace orvelle
