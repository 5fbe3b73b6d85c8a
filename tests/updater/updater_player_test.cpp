// A launcher installed for every account (an AppDir in a folder of root's): while root's
// administrator step runs, a program of the player's (another uid, through setpriv) acts
// on everything the player owns, the journal, the backup and the unpacked tree included.
// Root must act only on what it checked itself, and leave nothing the player may write.
#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/fault_points.hpp"
#include "updater/installation.hpp"
#include "updater/recovery.hpp"
#include "updater/root_copy.hpp"
#include "updater/user_mounts.hpp"
#include "updater_fixture.hpp"

extern char** environ;

namespace orvelle {
namespace {

namespace fs = std::filesystem;
using testkit::as_player_in_admin_mode, testkit::expect_roots, testkit::tree_of;

// The folder that holds the AppDir is root's: the player may neither write there nor move
// anything out of it, while this lives.
struct PlayerKeptOutOfTheAppDirsFolder {
  PlayerKeptOutOfTheAppDirsFolder() {
    set_fault_hook([](std::string_view point) -> std::error_code {
      if (point == "probe") return {EACCES, std::system_category()};
      return testkit::player_cannot_move(point);
    });
  }
  ~PlayerKeptOutOfTheAppDirsFolder() { set_fault_hook({}); }
};

// The offer already says why it cannot be installed, and its installation, refused with the
// same words, asks for no password (none more than the `asked` before).
void expect_offer_refused_without_a_password(testkit::UpdaterWorld& w, const std::string& refusal,
                                             std::size_t asked = 0) {
  auto checked = w.headless->call("check_launcher_update");
  ASSERT_TRUE(checked.ok);
  EXPECT_EQ(checked.value["blocked"], refusal) << checked.value.dump();
  auto refused = w.headless->call("install_launcher_update");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["message"], refusal) << refused.value.dump();
  EXPECT_EQ(w.admin_scripts.size(), asked) << "a password was asked";
}

// The player's shell: uid and gid 4242, no supplementary groups.
int as_player(const std::string& command) {
  return std::system(("setpriv --reuid 4242 --regid 4242 --clear-groups /bin/sh -c " + shell_quote(fs::path(command)) +
                      " >/dev/null 2>&1")
                         .c_str());
}

void give_to_player(const fs::path& path) {
  ASSERT_EQ(std::system(("chown -R -h 4242:4242 " + shell_quote(path)).c_str()), 0);
}

// Nothing the player runs may write into the AppDir.
void expect_player_cannot_write(const fs::path& app, const std::string& where) {
  EXPECT_NE(as_player("echo x >> " + shell_quote(app / "usr/bin/orvelle")), 0) << where;
  EXPECT_NE(as_player("echo x > " + shell_quote(app / "usr/bin/joueur")), 0) << where;
  EXPECT_NE(as_player("echo x > " + shell_quote(app / "joueur")), 0) << where;
}

// The player's program that races root's copy (see player_stand_in_main.cpp).
class Race {
  static constexpr std::string_view kReady = "prêt\n";

 public:
  Race(const fs::path& folder, const fs::path& own_files, const fs::path& scratch)
      : stop_(scratch / "stop"), output_(scratch / "race.txt") {
    fs::remove(stop_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = ORVELLE_PLAYER_STAND_IN;
    const char* argv[] = {"setpriv", "--reuid", "4242", "--regid", "4242", "--clear-groups", program.c_str(), "race",
                          folder.c_str(), own_files.c_str(), stop_.c_str(), nullptr};
    posix_spawnp(&pid_, "setpriv", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Searching before root's script starts.
    for (int i = 0; i < 3000 && testkit::read_file(output_).find(kReady) == std::string::npos; ++i) ::usleep(10'000);
  }
  // Stops it; answers the files it replaced.
  std::string stop() {
    testkit::write_file(stop_, "");
    int status = 0;
    ::waitpid(pid_, &status, 0);
    auto said = testkit::read_file(output_);
    return said.starts_with(kReady) ? said.substr(kReady.size()) : "(la course n'a pas démarré)";
  }

 private:
  fs::path stop_;
  fs::path output_;
  pid_t pid_ = 0;
};

// The player's data folder and root's AppDir of 1.0.0, with 1.1.0 to install.
struct SystemWide {
  testkit::TempDir home;
  testkit::TempDir apps;
  fs::path app = apps.path() / "Orvelle.AppDir";
  testkit::TempDir victims;
  testkit::MinisignSigner signer;
  fs::path new_build = home.path() / "build/Orvelle.AppDir";
  fs::path dir = home.path() / "updater";
  // The player's own copies of every file of each release, by name.
  fs::path own_old = home.path() / "own-1.0.0";
  fs::path own_new = home.path() / "own-1.1.0";
  fs::path pkexec_bin = home.path() / "bin";
  std::vector<std::string> scripts;
  std::string race;

  SystemWide() {
    fs::permissions(home.path(), fs::perms(0755));
    fs::permissions(apps.path(), fs::perms(0755));
    fs::permissions(victims.path(), fs::perms(0755));
    testkit::make_appdir(app, "1.0.0", signer);
    testkit::make_appdir(new_build, "1.1.0", signer, "#!/bin/sh\necho 1.1.0\n");
    // Some bulk, so that a copy takes a moment, as a real release's does.
    for (const char* bulk : {"usr/lib/bulk-a", "usr/share/orvelle/bulk-b"}) {
      testkit::write_file(app / bulk, std::string(4 << 20, 'a'));
      testkit::write_file(new_build / bulk, std::string(4 << 20, 'b'));
    }
    testkit::sign_appdir(app, signer);
    testkit::sign_appdir(new_build, signer);
    for (const auto& [tree, own] : {std::pair{app, own_old}, std::pair{new_build, own_new}}) {
      fs::create_directories(own);
      for (auto& e : fs::recursive_directory_iterator(tree))
        if (e.is_regular_file() && !e.is_symlink()) fs::copy_file(e.path(), own / e.path().filename());
    }
    fs::create_directories(dir);
    give_to_player(home.path());
    fs::create_directories(pkexec_bin);
    // pkexec's environment is not the launcher's: root's script sets its own umask.
    testkit::write_file(pkexec_bin / "pkexec", "#!/bin/sh\numask 077\nexec \"$@\"\n");
    fs::permissions(pkexec_bin / "pkexec", fs::perms(0755));
  }
  std::string key() const { return signer.public_key_setting(); }
  std::string log() const { return testkit::read_file(dir / "update.log"); }

  // pkexec's stand-in, running as root: the launcher's files are given to the player
  // (the launcher runs as the player), who acts once before root's script starts and
  // races it while it runs.
  AdminRunner runner(std::string player_before = {}, fs::path racing_with = {}) {
    return [this, player_before, racing_with](const std::string& script) -> std::expected<void, std::string> {
      scripts.push_back(script);
      give_to_player(dir);
      if (!player_before.empty()) as_player(player_before);
      std::optional<Race> player;
      if (!racing_with.empty()) player.emplace(apps.path(), racing_with, home.path());
      auto done = run_script_as_admin(pkexec_bin / "pkexec", script);
      if (player) race += player->stop();
      return done;
    };
  }
  // pkexec's stand-in as above, where the player acts at the instant root's script reaches
  // `marker`: the player wins the race there, every time. With `as_root`, root's own action
  // there stands for what only the system does, such as a mount changed.
  AdminRunner runner_at(std::string marker, std::string player, bool as_root = false) {
    return [this, marker, player, as_root](const std::string& script) -> std::expected<void, std::string> {
      scripts.push_back(script);
      give_to_player(dir);
      auto at = script.find(marker);
      EXPECT_NE(at, std::string::npos) << marker << "\n" << script;
      std::string paused = script;
      if (at != std::string::npos)
        paused.insert(at, std::string(as_root ? "" : "setpriv --reuid 4242 --regid 4242 --clear-groups ") +
                              "/bin/sh -c " + shell_quote(fs::path(player)) + " >/dev/null 2>&1; ");
      return run_script_as_admin(pkexec_bin / "pkexec", paused);
    };
  }
  InstallContext context(AdminRunner admin) const {
    return InstallContext{.updater_dir = dir, .app = app, .from = "1.0.0", .to = "1.1.0",
                          .log = [d = dir](std::string_view line) { append_updater_log_line(d, line); },
                          .verify = [k = key()](const fs::path& p) { return verify_bundle(p, k); },
                          .admin = std::move(admin), .allow_exchange = true, .writable = false, .public_key = key()};
  }
  std::expected<void, InstallFailure> install(AdminRunner admin) {
    auto archive = testkit::pack_tar_gz(new_build);
    return as_player_in_admin_mode([&] { return journaled_install(context(std::move(admin)), archive); });
  }

  // The AppDir moved into a folder of root's inside one of the player's, as an administrator
  // unpacking it with sudo there leaves it; answers the player's folder.
  fs::path below_players_folder() {
    auto players = apps.path() / "joueur";
    auto moved = players / "Orvelle/Orvelle.AppDir";
    fs::create_directories(moved.parent_path());
    fs::rename(app, moved);
    EXPECT_EQ(::chown(players.c_str(), testkit::kPlayer, testkit::kPlayer), 0);
    app = moved;
    return players;
  }
  // An administrator installation stopped with the new version in place and its backup made,
  // at "swapped": the journal the launcher itself wrote.
  Txn journal_at_swapped() {
    struct stat st {};
    ::lstat(app.c_str(), &st);
    fs::path staging = dir / "travail-1-1";
    Txn txn{"1.0.0", "1.1.0", app, staging, staging / "nouvelle/Orvelle.AppDir", beside_app(app, "ancienne-1-1"),
            dir / "backup/Orvelle.AppDir", TxnMode::admin, TxnStep::swapped,
            static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 1, 0};
    fs::create_directories(staging);
    EXPECT_TRUE(copy_tree(app, txn.backup));
    EXPECT_TRUE(write_txn(dir, txn));
    give_to_player(dir);
    return txn;
  }
  // The new version in place, refused by its check.
  void refused_new_in_place() {
    fs::remove_all(app);
    ASSERT_TRUE(copy_tree(new_build, app));
    testkit::write_file(app / "intrus", "x");
  }
  // Root's step refused, as the installation of 1.1.0 or as the restore of 1.0.0 over the
  // refused new version (`runner` is given the tree root copies, as a shell word): what the
  // launcher says, and the tree that stood in place before it.
  struct Refused {
    std::string said;
    std::vector<std::string> in_place;
  };
  Refused refused_step(bool restore, const std::function<AdminRunner(const std::string& tree)>& runner) {
    Refused refused;
    if (restore) {
      auto txn = journal_at_swapped();
      refused_new_in_place();
      refused.in_place = tree_of(app);
      auto restored = as_player_in_admin_mode([&] { return restore_app(txn, runner(shell_quote(txn.backup)), key()); });
      EXPECT_FALSE(restored) << "restore";
      if (!restored) refused.said = restored.error();
    } else {
      refused.in_place = tree_of(app);
      auto installed = install(runner(shell_quote(dir) + "/travail-*/nouvelle/Orvelle.AppDir"));
      EXPECT_FALSE(installed) << "installation";
      if (!installed) refused.said = installed.error().text;
    }
    return refused;
  }
  // A root folder holding a set-uid program and an open folder.
  fs::path victim() {
    auto folder = victims.path() / "systeme";
    testkit::write_file(folder / "su", "#!/bin/sh\n");
    fs::permissions(folder / "su", fs::perms(04755));
    fs::create_directories(folder / "ouvert");
    fs::permissions(folder / "ouvert", fs::perms(0777));
    return folder;
  }
  static void expect_victim_untouched(const fs::path& victim, const std::string& where) {
    EXPECT_EQ(fs::status(victim / "su").permissions(), fs::perms(04755)) << where;
    EXPECT_EQ(fs::status(victim / "ouvert").permissions(), fs::perms(0777)) << where;
  }
};

// What root says: "droits administrateur refusés ou script en échec : " and one sentence of
// its own, on one line, that changed nothing.
void expect_roots_own_sentence(const std::string& said, const std::string& where) {
  constexpr std::string_view kRefused = "droits administrateur refusés ou script en échec : ";
  auto at = said.find(kRefused);
  ASSERT_NE(at, std::string::npos) << where << said;
  auto sentence = said.substr(at + kRefused.size());
  sentence = sentence.substr(0, sentence.find(" ; "));
  EXPECT_TRUE(sentence.ends_with(": rien n'a été changé.")) << where << sentence;
  EXPECT_EQ(sentence.find('\n'), std::string::npos) << where << sentence;
}

// The player opens every folder it unpacked or backed up to 0777 and races root's copy,
// replacing what it can by its own file with the same bytes: root's copy is made where
// the player cannot enter, and what goes in place is root's alone.
TEST(PlayerAgainstRoot, OpenFoldersNeverLetThePlayerIntoWhatRootPutsInPlace) {
  for (int round = 0; round < 3; ++round) {
    {
      SystemWide w;
      auto runner = w.runner("find " + shell_quote(w.dir) + "/travail-* -type d -exec chmod 0777 {} +", w.own_new);
      auto installed = w.install(runner);
      std::string where = fmt::format("installation, round {}: ", round);
      ASSERT_TRUE(installed) << where << installed.error().text << w.log();
      EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n") << where;
      EXPECT_EQ(w.race, "") << where;
      expect_roots(w.app, where);
      expect_player_cannot_write(w.app, where);
    }
    {
      SystemWide w;
      auto txn = w.journal_at_swapped();
      w.refused_new_in_place();
      auto runner = w.runner("find " + shell_quote(txn.backup) + " -type d -exec chmod 0777 {} +", w.own_old);
      auto restored = as_player_in_admin_mode([&] { return restore_app(txn, runner, w.key()); });
      std::string where = fmt::format("restore, round {}: ", round);
      ASSERT_TRUE(restored) << where << restored.error();
      EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.0.0\n") << where;
      EXPECT_EQ(w.race, "") << where;
      expect_roots(w.app, where);
      expect_player_cannot_write(w.app, where);
    }
  }
}

// The unpacked tree or the backup swapped for a link once the launcher checked it, to a
// root folder or to the player's exact copy: root follows no link it did not make,
// changes nothing where it points, and puts nothing in place.
TEST(PlayerAgainstRoot, LinkInPlaceOfTheTreeIsNeverFollowed) {
  for (bool to_victim : {true, false}) {
    std::string where = to_victim ? "to a root folder, " : "to the player's copy, ";
    // The player's command that swaps `tree` (a pattern, expanded once before anything
    // moves) for a link.
    auto swap = [](const SystemWide& w, const std::string& tree, const fs::path& victim) {
      auto target = victim.empty() ? shell_quote(w.home.path() / "copie") : shell_quote(victim);
      return "for t in " + tree + "; do cp -a \"$t\" " + shell_quote(w.home.path() / "copie") + " && mv \"$t\" " +
             shell_quote(w.home.path() / "pris") + " && ln -s " + target + " \"$t\"; done";
    };
    {
      SystemWide w;
      auto victim = w.victim();
      auto old_tree = tree_of(w.app);
      auto staged = shell_quote(w.dir) + "/travail-*/nouvelle/Orvelle.AppDir";
      auto installed = w.install(w.runner(swap(w, staged, to_victim ? victim : fs::path())));
      EXPECT_TRUE(fs::exists(w.home.path() / "pris")) << where << "the player's swap never happened";
      EXPECT_FALSE(installed) << where;
      SystemWide::expect_victim_untouched(victim, where + "installation");
      EXPECT_EQ(tree_of(w.app), old_tree) << where;
      expect_roots(w.app, where + "installation ");
    }
    {
      SystemWide w;
      auto victim = w.victim();
      auto txn = w.journal_at_swapped();
      w.refused_new_in_place();
      auto in_place = tree_of(w.app);
      auto runner = w.runner(swap(w, shell_quote(txn.backup), to_victim ? victim : fs::path()));
      auto restored = as_player_in_admin_mode([&] { return restore_app(txn, runner, w.key()); });
      EXPECT_TRUE(fs::exists(w.home.path() / "pris")) << where << "the player's swap never happened";
      EXPECT_FALSE(restored) << where;
      SystemWide::expect_victim_untouched(victim, where + "restore");
      EXPECT_EQ(tree_of(w.app), in_place) << where;
      struct stat st {};
      ASSERT_EQ(::lstat(w.app.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << where;
    }
  }
}

// A journal the player wrote: no root command acts on a path it names, and root acts only
// on this launcher's own AppDir.
TEST(PlayerAgainstRoot, PlantedJournalNeverSteersRoot) {
  struct Case {
    const char* name;
    const char* app;  // beside this launcher's AppDir
    bool refused_in_place;
  };
  const Case cases[] = {
      {"another AppDir, missing", "x.AppDir", false},
      {"this AppDir, refused version in place", "Orvelle.AppDir", true},
  };
  for (const auto& c : cases) {
    SystemWide w;
    auto precious = w.apps.path() / "precieux";
    testkit::write_file(precious / "garder", "x");
    auto txn = w.journal_at_swapped();
    if (c.refused_in_place) w.refused_new_in_place();
    txn.app = w.apps.path() / c.app;
    txn.oldSlot = precious;
    ASSERT_TRUE(write_txn(w.dir, txn));
    give_to_player(w.dir);
    (void)w.install(w.runner());
    EXPECT_TRUE(fs::exists(precious / "garder")) << c.name << w.log();
    EXPECT_FALSE(fs::exists(w.apps.path() / "x.AppDir")) << c.name;
    EXPECT_EQ(w.log().find("ancienne version restaurée"), std::string::npos) << c.name << w.log();
    for (const auto& script : w.scripts) {
      EXPECT_EQ(script.find("precieux"), std::string::npos) << c.name << script;
      EXPECT_EQ(script.find("x.AppDir"), std::string::npos) << c.name << script;
    }
  }
}

// The by-hand line of update.log, run through sh as root, after the player changed the
// backup: it installs only the backup the launcher checked, and says why it changed nothing.
TEST(PlayerAgainstRoot, ByHandLineInstallsOnlyTheCheckedBackup) {
  struct Case {
    const char* name;
    std::function<std::string(const SystemWide&, const fs::path& backup, const fs::path& victim)> player;
    bool restores;
  };
  const Case cases[] = {
      {"untouched", [](const SystemWide&, const fs::path&, const fs::path&) { return std::string(); }, true},
      // Modes are the player's to set; the copy in place gets the release's.
      {"opened to everyone",
       [](const SystemWide&, const fs::path& backup, const fs::path&) {
         return "find " + shell_quote(backup) + " ! -type l -exec chmod go+w {} + && chmod u+s " +
                shell_quote(backup / "usr/bin/orvelle");
       },
       true},
      {"rewritten",
       [](const SystemWide&, const fs::path& backup, const fs::path&) {
         return "echo 'exit 7' >> " + shell_quote(backup / "usr/bin/orvelle");
       },
       false},
      {"an extra file", [](const SystemWide&, const fs::path& backup, const fs::path&) {
         return "echo x > " + shell_quote(backup / "usr/bin/joueur");
       }, false},
      {"a link to the player's copy",
       [](const SystemWide& w, const fs::path& backup, const fs::path&) {
         auto copy = w.home.path() / "copie";
         return "cp -a " + shell_quote(backup) + " " + shell_quote(copy) + " && mv " + shell_quote(backup) + " " +
                shell_quote(w.home.path() / "pris") + " && ln -s " + shell_quote(copy) + " " + shell_quote(backup);
       },
       false},
      {"a link to a root folder",
       [](const SystemWide& w, const fs::path& backup, const fs::path& victim) {
         return "mv " + shell_quote(backup) + " " + shell_quote(w.home.path() / "pris") + " && ln -s " +
                shell_quote(victim) + " " + shell_quote(backup);
       },
       false},
  };
  for (const auto& c : cases) {
    SystemWide w;
    auto victim = w.victim();
    auto old_tree = tree_of(w.app);
    auto txn = w.journal_at_swapped();
    fs::remove_all(w.app);
    // At start there is no administrator prompt: the line says how to put the backup back.
    as_player_in_admin_mode([&] { return recover_at_start({w.dir, "1.0.0", 5, 60, w.key()}); });
    auto log = w.log();
    auto at = log.find("lancez : ");
    ASSERT_NE(at, std::string::npos) << c.name << log;
    auto line = log.substr(at + 9, log.find('\n', at) - at - 9);
    give_to_player(w.dir);
    if (auto action = c.player(w, txn.backup, victim); !action.empty()) {
      ASSERT_EQ(as_player(action), 0) << c.name;
    }
    auto said = w.home.path() / "said.txt";
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    int ran = std::system(("PATH=" + shell_quote(w.pkexec_bin) + ":" + path + " /bin/sh -c " +
                           shell_quote(fs::path(line)) + " 2>" + shell_quote(said))
                              .c_str());
    SystemWide::expect_victim_untouched(victim, c.name);
    if (c.restores) {
      EXPECT_EQ(ran, 0) << c.name << testkit::read_file(said);
      EXPECT_EQ(tree_of(w.app), old_tree) << c.name;
      expect_roots(w.app, c.name);
      expect_player_cannot_write(w.app, c.name);
    } else {
      EXPECT_NE(ran, 0) << c.name;
      struct stat st {};
      EXPECT_NE(::lstat(w.app.c_str(), &st), 0) << c.name << ": something was put in place";
      EXPECT_NE(testkit::read_file(said), "") << c.name << ": says nothing";
    }
  }
}

// Restored as root, the backup must be the old version exactly as signed: no stray entry
// the player added, and not another signed release.
TEST(PlayerAgainstRoot, BackupRestoredAsRootIsTheSignedOldVersion) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& backup, const testkit::MinisignSigner&)> change;
  };
  const Case cases[] = {
      {"an extra file", [](const fs::path& b, const auto&) { testkit::write_file(b / "usr/bin/joueur", "x"); }},
      {"a pipe", [](const fs::path& b, const auto&) { ASSERT_EQ(::mkfifo((b / "usr/tube").c_str(), 0666), 0); }},
      {"a link out", [](const fs::path& b, const auto&) { fs::create_symlink("/etc", b / "usr/lib/dehors"); }},
      {"an older release", [](const fs::path& b, const auto& signer) {
         fs::remove_all(b);
         testkit::make_appdir(b, "0.9.0", signer);
       }},
  };
  for (const auto& c : cases) {
    SystemWide w;
    auto txn = w.journal_at_swapped();
    w.refused_new_in_place();
    auto in_place = tree_of(w.app);
    c.change(txn.backup, w.signer);
    give_to_player(w.dir);
    auto restored = as_player_in_admin_mode([&] { return restore_app(txn, w.runner(), w.key()); });
    EXPECT_FALSE(restored) << c.name;
    EXPECT_EQ(tree_of(w.app), in_place) << c.name;
  }
}

// A power cut between root's two moves: root's own old AppDir waits whole in the old slot
// beside the AppDir; it goes back by a rename, before any copy of the player's backup.
TEST(PlayerAgainstRoot, RootsOwnOldAppDirGoesBackFirst) {
  SystemWide w;
  auto txn = w.journal_at_swapped();
  struct stat before {};
  ASSERT_EQ(::lstat(w.app.c_str(), &before), 0);
  fs::rename(w.app, txn.oldSlot);
  auto restored = as_player_in_admin_mode([&] { return restore_app(txn, w.runner(), w.key()); });
  ASSERT_TRUE(restored) << restored.error();
  struct stat after {};
  ASSERT_EQ(::lstat(w.app.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the backup was copied in place of root's own old AppDir";
  EXPECT_FALSE(fs::exists(txn.oldSlot));
  expect_roots(w.app, "");
}


// The player makes the top of its unpacked tree, or of the backup, 0700 while the password
// prompt waits: what root puts in place still opens to every account, as the release's does.
TEST(PlayerAgainstRoot, TopOfWhatRootPutsInPlaceHasTheReleaseMode) {
  for (bool restore : {false, true}) {
    std::string where = restore ? "restore: " : "installation: ";
    SystemWide w;
    std::expected<void, std::string> done;
    if (restore) {
      auto txn = w.journal_at_swapped();
      w.refused_new_in_place();
      auto runner = w.runner("chmod 0700 " + shell_quote(txn.backup));
      done = as_player_in_admin_mode([&] { return restore_app(txn, runner, w.key()); });
    } else {
      auto installed = w.install(w.runner("chmod 0700 " + shell_quote(w.dir) + "/travail-*/nouvelle/Orvelle.AppDir"));
      if (!installed) done = std::unexpected(installed.error().text);
    }
    ASSERT_TRUE(done) << where << done.error() << w.log();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), restore ? "1.0.0\n" : "1.1.0\n") << where;
    struct stat st {};
    ASSERT_EQ(::lstat(w.app.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << where;
    expect_roots(w.app, where);
    EXPECT_EQ(as_player(shell_quote(w.app / "usr/bin/orvelle")), 0) << where << "another account cannot start it";
  }
}

// The player gives itself ACL entries on everything it unpacked or backed up, within the
// modes the manifest signs (the mask is the group's bits): none reaches root's files.
TEST(PlayerAgainstRoot, ACLsOfThePlayerNeverReachRootsFiles) {
  // Every entry but links: the player named with rwx, a default ACL on folders too.
  static constexpr std::string_view kGiveACLs =
      "python3 -c 'import os, struct, sys\n"
      "def acl(m): return struct.pack(\"<I\", 2) + b\"\".join(struct.pack(\"<HHI\", t, p, i) for t, p, i in\n"
      "  ((1, m >> 6 & 7, 0xffffffff), (2, 7, 4242), (4, m >> 3 & 7, 0xffffffff), (16, m >> 3 & 7, 0xffffffff),"
      " (32, m & 7, 0xffffffff)))\n"
      "for top in sys.argv[1:]:\n"
      "  for r, ds, fs in os.walk(top):\n"
      "    for p in [r] + [os.path.join(r, n) for n in fs if not os.path.islink(os.path.join(r, n))]:\n"
      "      os.setxattr(p, \"system.posix_acl_access\", acl(os.lstat(p).st_mode))\n"
      "      if p == r: os.setxattr(p, \"system.posix_acl_default\", acl(os.lstat(p).st_mode))\n"
      "' ";
  for (bool restore : {false, true}) {
    std::string where = restore ? "restore: " : "installation: ";
    SystemWide w;
    auto giving_acls_to = [&](std::string targets) -> AdminRunner {
      return [&w, targets, root = w.runner()](const std::string& script) {
        give_to_player(w.dir);
        EXPECT_EQ(as_player(std::string(kGiveACLs) + targets), 0) << "no ACL given to " << targets;
        return root(script);
      };
    };
    std::expected<void, std::string> done;
    if (restore) {
      auto txn = w.journal_at_swapped();
      w.refused_new_in_place();
      auto runner = giving_acls_to(shell_quote(txn.backup));
      done = as_player_in_admin_mode([&] { return restore_app(txn, runner, w.key()); });
    } else {
      auto installed = w.install(giving_acls_to(shell_quote(w.dir) + "/travail-*/nouvelle/Orvelle.AppDir"));
      if (!installed) done = std::unexpected(installed.error().text);
    }
    ASSERT_TRUE(done) << where << done.error() << w.log();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), restore ? "1.0.0\n" : "1.1.0\n") << where;
    expect_roots(w.app, where);
    expect_player_cannot_write(w.app, where);
  }
}

// A FIFO swapped in for a file between the look of root's commands at it and their opening
// of it would hold root's copy or its check, and the administrator step, forever: they
// have a time limit, past which root removes its folder and changes nothing. (A library
// preloaded into root's commands makes the swap at that instant; the test's own limit on
// the whole step only keeps a held copy from hanging the test.)
TEST(PlayerAgainstRoot, FifoSwappedInUnderRootsCopyEndsItWithinItsLimit) {
  SystemWide w;
  auto pkexec = w.pkexec_bin / "pkexec-borne";
  testkit::write_file(pkexec, "#!/bin/sh\numask 077\nexport LD_PRELOAD=" ORVELLE_FIFO_SWAP_SHIM
                              " ORVELLE_FIFO_AT=bulk-b\nexec /usr/bin/timeout -s KILL 60 \"$@\"\n");
  fs::permissions(pkexec, fs::perms(0755));
  auto held = [&](const std::string& script) -> std::expected<void, std::string> {
    w.scripts.push_back(script);
    give_to_player(w.dir);
    std::string swapped = script;
    auto replace = [&](std::string_view what, const std::string& by) {
      auto at = swapped.find(what);
      EXPECT_NE(at, std::string::npos) << what << "\n" << script;
      if (at != std::string::npos) swapped.replace(at, what.size(), by);
    };
    replace("timeout -s KILL 300 ", "timeout -s KILL 3 ");
    return run_script_as_admin(pkexec, swapped);
  };
  auto installed = w.install(held);
  ASSERT_FALSE(installed) << w.log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.0.0\n");
  for (auto& e : fs::directory_iterator(w.apps.path())) EXPECT_EQ(e.path(), w.app) << "left beside the AppDir";
  expect_roots_own_sentence(installed.error().text, "");
}

// What update.log says when the AppDir is root's but a folder above it is the player's.
constexpr std::string_view kFolderAboveRefused =
    "pas de droits administrateur : le dossier {} contient l'application mais n'appartient pas à root, ou "
    "d'autres comptes peuvent y écrire ; placez l'application dans un dossier de root, comme /opt, pour qu'elle "
    "puisse se mettre à jour.";
constexpr std::string_view kFolderAboveMessage =
    "Ce launcher ne peut pas se mettre à jour là où il est installé : le journal des mises à jour (update.log) "
    "explique pourquoi et quoi faire.";

// An administrator unpacked the AppDir with sudo into a folder of its own inside the
// player's: the player could swap that folder while root works, so the launcher asks for
// no password, says why, and updates once the AppDir is where its sentence says.
TEST(PlayerAgainstRoot, AppDirBelowAFolderOfThePlayerAsksForNoPassword) {
  testkit::UpdaterWorld w;
  auto players = w.apps.path() / "joueur";
  auto app = players / "Orvelle/Orvelle.AppDir";
  fs::create_directories(app.parent_path());
  fs::rename(w.app, app);
  ASSERT_EQ(::chown(players.c_str(), testkit::kPlayer, testkit::kPlayer), 0);
  w.environment.executable = app / "usr/bin/orvelle";
  auto old_tree = tree_of(app);
  w.offer("1.1.0");
  PlayerKeptOutOfTheAppDirsFolder kept_out;
  auto refusal = fmt::format(fmt::runtime(kFolderAboveRefused), players.native());
  expect_offer_refused_without_a_password(w, refusal);
  EXPECT_NE(w.update_log().find("Refusée : " + refusal), std::string::npos) << w.update_log();
  EXPECT_EQ(w.update_log().find("téléchargement terminé"), std::string::npos) << "downloaded for nothing";
  EXPECT_EQ(tree_of(app), old_tree);
  EXPECT_FALSE(read_txn(w.dir()));

  // The sentence followed: the AppDir in a folder of root's.
  fs::rename(app, w.app);
  w.environment.executable = w.app / "usr/bin/orvelle";
  auto checked = w.headless->call("check_launcher_update");
  ASSERT_TRUE(checked.ok);
  EXPECT_EQ(checked.value["blocked"], nullptr) << checked.value.dump();
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
  EXPECT_EQ(w.admin_scripts.size(), 1u);
}

// Below a folder of the player's no restore asks for the password either: neither the
// restore of an administrator installation nor the next installation settling one (here
// with the AppDir's own folder the player's to write, so that installation itself needs no
// root); the installation of the system-wide AppDir stops before anything, after its
// download (the folder may have changed meanwhile).
TEST(PlayerAgainstRoot, NoRestoreAsksForAPasswordBelowAFolderOfThePlayer) {
  enum class Path { restore, settling, installing };
  for (Path path : {Path::restore, Path::settling, Path::installing}) {
    std::string where = path == Path::restore ? "restore: " : path == Path::settling ? "settling: " : "installing: ";
    SystemWide w;
    auto players = w.below_players_folder();
    auto txn = w.journal_at_swapped();
    w.refused_new_in_place();
    auto in_place = tree_of(w.app);
    std::string said;
    if (path == Path::restore) {
      auto restored = as_player_in_admin_mode([&] { return restore_app(txn, w.runner(), w.key()); });
      ASSERT_FALSE(restored) << where;
      said = restored.error();
      EXPECT_TRUE(read_txn(w.dir)) << where;
    } else {
      auto context = w.context(w.runner());
      context.writable = path == Path::settling;
      auto archive = testkit::pack_tar_gz(w.new_build);
      auto installed = as_player_in_admin_mode([&] { return journaled_install(context, archive); });
      ASSERT_FALSE(installed) << where;
      said = path == Path::settling ? w.log() : installed.error().text;
      if (path == Path::installing) {
        EXPECT_EQ(installed.error().message, kFolderAboveMessage) << where;
      }
    }
    EXPECT_TRUE(w.scripts.empty()) << where << "a password was asked";
    EXPECT_NE(said.find(fmt::format(fmt::runtime(kFolderAboveRefused), players.native())), std::string::npos)
        << where << said;
    EXPECT_EQ(tree_of(w.app), in_place) << where;
  }
}

// Gone at a start below a folder of the player's (root's step stopped between its two
// moves), the AppDir gets no by-hand line, which root's script would refuse: update.log
// says why and what to do. Done to the letter, the launcher placed in a folder of root's,
// its installation goes on there, the journal of the old place no longer in its way.
TEST(PlayerAgainstRoot, NoByHandLineRootWouldRefuse) {
  SystemWide w;
  auto players = w.below_players_folder();
  auto txn = w.journal_at_swapped();
  fs::remove_all(w.app);
  EXPECT_FALSE(by_hand_line(txn, w.dir, w.key()));
  as_player_in_admin_mode([&] { return recover_at_start({w.dir, "1.0.0", 5, 60, w.key()}); });
  auto log = w.log();
  EXPECT_EQ(log.find("lancez"), std::string::npos) << log;
  EXPECT_EQ(log.find("pkexec"), std::string::npos) << log;
  auto refusal = fmt::format(fmt::runtime(kFolderAboveRefused), players.native());
  ASSERT_NE(log.find(refusal), std::string::npos) << log;
  EXPECT_TRUE(read_txn(w.dir)) << "the journal of the backup went";
  EXPECT_TRUE(backup_digest(txn, w.key())) << "the backup changed";

  // "placez l'application dans un dossier de root, comme /opt": the release unpacked there.
  w.app = w.apps.path() / "Orvelle.AppDir";
  testkit::make_appdir(w.app, "1.0.0", w.signer);
  auto installed = w.install(w.runner());
  ASSERT_TRUE(installed) << installed.error().text << w.log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
  expect_roots(w.app, "");
  ASSERT_EQ(w.scripts.size(), 1u);
  EXPECT_EQ(w.scripts[0].find(players.native()), std::string::npos) << w.scripts[0];
}

// Root's script checks the folders above the AppDir itself, whoever wrote it: below a
// folder of the player, which the player swaps as root's copy begins (pointing root's
// folder at a folder of root's), it changes nothing anywhere.
TEST(PlayerAgainstRoot, RootsScriptRefusesAnAppDirBelowAFolderOfThePlayer) {
  SystemWide w;
  auto victim = w.victim();
  auto players = w.below_players_folder();
  auto app = w.app;
  auto old_tree = tree_of(app);
  auto digest = root_copy_digest(w.new_build, w.key());
  ASSERT_TRUE(digest) << digest.error();
  auto swap = "cd " + shell_quote(players) + " && mv Orvelle pris && mkdir Orvelle && for d in pris/.Orvelle.AppDir.root.*; "
              "do ln -s " + shell_quote(victim) + " \"Orvelle/${d#pris/}\"; done";
  auto done = w.runner_at("/usr/bin/timeout", swap)(root_install_script(app, beside_app(app, "ancienne-1-1"), w.new_build, *digest));
  EXPECT_FALSE(done);
  EXPECT_EQ(testkit::folder_names(victim), (std::vector<std::string>{"ouvert", "su"}));
  SystemWide::expect_victim_untouched(victim, "");
  EXPECT_EQ(tree_of(app), old_tree);
  EXPECT_EQ(testkit::folder_names(app.parent_path()), std::vector<std::string>{"Orvelle.AppDir"});
}

// The launcher's check of the folders above the AppDir and root's own agree: each is
// root's and closed to group and others, or sticky above the AppDir's own folder (no
// other account may move root's folder out of it).
TEST(PlayerAgainstRoot, EveryFolderAboveTheAppDirIsRootsAndClosed) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& above, const fs::path& parent)> change;
    bool refused;
  };
  auto mode = [](fs::perms perms, bool of_parent) {
    return [=](const fs::path& above, const fs::path& parent) { fs::permissions(of_parent ? parent : above, perms); };
  };
  const Case cases[] = {
      {"root's and closed", [](const fs::path&, const fs::path&) {}, false},
      {"a folder above of the player's",
       [](const fs::path& above, const fs::path&) { ASSERT_EQ(::chown(above.c_str(), testkit::kPlayer, 0), 0); }, true},
      {"its own folder of the player's",
       [](const fs::path&, const fs::path& parent) { ASSERT_EQ(::chown(parent.c_str(), testkit::kPlayer, 0), 0); }, true},
      {"a folder above open to its group", mode(fs::perms(0775), false), true},
      {"its own folder open to others", mode(fs::perms(0757), true), true},
      {"a sticky folder above open to all", mode(fs::perms(01777), false), false},
      {"its own folder sticky and open to all", mode(fs::perms(01777), true), true},
      {"a link above",
       [](const fs::path& above, const fs::path&) {
         fs::rename(above, above.string() + ".vrai");
         fs::create_directory_symlink(above.filename().string() + ".vrai", above);
       },
       true},
  };
  for (const auto& c : cases) {
    testkit::TempDir t;
    auto above = t.path() / "dessus";
    auto parent = above / "Orvelle";
    auto app = parent / "Orvelle.AppDir";
    fs::create_directories(app);
    for (const auto& folder : {above, parent}) fs::permissions(folder, fs::perms(0755));
    c.change(above, parent);
    EXPECT_EQ(folders_above_refusal(app).has_value(), c.refused) << c.name;
    int checked = std::system(("/bin/sh -c " + shell_quote(fs::path(folders_above_test(app))) + " 2>/dev/null").c_str());
    EXPECT_EQ(checked != 0, c.refused) << c.name;
  }
}

// A folder only root may read, holding names too deep for one path: a copy that reads it
// through a path fails with errors that name them.
fs::path root_only_folder(const fs::path& at) {
  fs::create_directories(at);
  fs::permissions(at, fs::perms(0700));
  int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < 18 && fd >= 0; ++level) {
    auto name = fmt::format("secret-{:02}-{}", level, std::string(240, 'x'));
    ::mkdirat(fd, name.c_str(), 0700);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
  return at;
}

// The tree root checked swapped for a link to a folder only root may read, after root's
// check: root copies the folder it checked or nothing, and none of its errors names an
// entry of the other folder.
TEST(PlayerAgainstRoot, LinkSwappedInAfterRootsCheckShowsNothingBeyondIt) {
  struct Case {
    const char* name;
    const char* marker;  // in root's script, where the player swaps the tree
    bool placed;
  };
  const Case cases[] = {
      {"before root enters the folder it checked", "cd -P / && ", false},
      {"before root copies it", "/usr/bin/timeout", true},
  };
  for (bool restore : {false, true}) {
    for (const auto& c : cases) {
      std::string where = std::string(restore ? "restore, " : "installation, ") + c.name;
      SystemWide w;
      auto secret = root_only_folder(w.victims.path() / "reserve");
      struct Removed {
        fs::path deep;
        ~Removed() { (void)std::system(("rm -rf " + shell_quote(deep)).c_str()); }
      } removed{secret};
      // In the folder that holds the tree.
      auto swap = [&](const std::string& folder) {
        return "cd " + folder + " && mv Orvelle.AppDir " + shell_quote(w.home.path() / "pris") + " && ln -s " +
               shell_quote(secret) + " Orvelle.AppDir";
      };
      std::string said;
      std::vector<std::string> expected;
      if (restore) {
        auto txn = w.journal_at_swapped();
        w.refused_new_in_place();
        expected = c.placed ? tree_of(txn.backup) : tree_of(w.app);
        auto runner = w.runner_at(c.marker, swap(shell_quote(txn.backup.parent_path())));
        auto restored = as_player_in_admin_mode([&] { return restore_app(txn, runner, w.key()); });
        // Placed, the launcher still cannot tell it from the backup, now a link: it says so.
        if (!c.placed) {
          EXPECT_FALSE(restored) << where;
        }
        if (!restored) said = restored.error();
      } else {
        expected = tree_of(c.placed ? w.new_build : w.app);
        auto installed = w.install(w.runner_at(c.marker, swap(shell_quote(w.dir) + "/travail-*/nouvelle")));
        EXPECT_EQ(installed.has_value(), c.placed) << where << (installed ? "" : installed.error().text);
        if (!installed) said = installed.error().text;
      }
      EXPECT_EQ(said.find("secret"), std::string::npos) << where << said;
      EXPECT_EQ(w.log().find("secret"), std::string::npos) << where << w.log();
      EXPECT_EQ(tree_of(w.app), expected) << where;
      EXPECT_EQ(testkit::read_file(w.app / "test-version"), c.placed == restore ? "1.0.0\n" : "1.1.0\n") << where;
      expect_roots(w.app, where);
    }
  }
}


// A folder of the tree (usr/lib) swapped for a link to a folder only root may read at the
// instant root's copy opens it to list it (a library preloaded into root's commands): nothing
// is put in place, and root's answer and update.log name nothing of that folder: root says
// only its own sentences.
TEST(PlayerAgainstRoot, RootSaysOnlyItsOwnSentences) {
  for (bool restore : {false, true}) {
    std::string where = restore ? "restore: " : "installation: ";
    SystemWide w;
    auto secret = root_only_folder(w.victims.path() / "reserve");
    struct Removed {
      fs::path deep;
      ~Removed() { (void)std::system(("rm -rf " + shell_quote(deep)).c_str()); }
    } removed{secret};
    auto swapped = w.home.path() / "echange-fait";
    auto pkexec = w.pkexec_bin / "pkexec-echange";
    testkit::write_file(pkexec, "#!/bin/sh\numask 077\nexport LD_PRELOAD=" ORVELLE_FOLDER_SWAP_SHIM
                                " ORVELLE_SWAP_AT=Orvelle.AppDir/usr/lib ORVELLE_SWAP_TO=" + shell_quote(secret) +
                                " ORVELLE_SWAP_DONE=" + shell_quote(swapped) + "\nexec \"$@\"\n");
    fs::permissions(pkexec, fs::perms(0755));
    auto runner = [&](const std::string& script) -> std::expected<void, std::string> {
      w.scripts.push_back(script);
      give_to_player(w.dir);
      return run_script_as_admin(pkexec, script);
    };
    auto [said, in_place] = w.refused_step(restore, [&](const std::string&) -> AdminRunner { return runner; });
    EXPECT_TRUE(fs::exists(swapped)) << where << "the swap never happened";
    EXPECT_EQ(said.find("secret"), std::string::npos) << where << said;
    EXPECT_EQ(w.log().find("secret"), std::string::npos) << where << w.log();
    expect_roots_own_sentence(said, where);
    EXPECT_EQ(tree_of(w.app), in_place) << where;
  }
}

// A tmpfs at `at` for the test's life, when this machine lets the test mount one.
struct Mounted {
  fs::path at;
  explicit Mounted(const fs::path& point, const std::string& options = "mode=0755") {
    if (::mount("orvelle-test", point.c_str(), "tmpfs", 0, options.c_str()) == 0) at = point;
  }
  ~Mounted() {
    if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
  }
  explicit operator bool() const { return !at.empty(); }
};

// Once root made its own folder beside the AppDir, the AppDir's folder is remounted: what
// root checked is moved away or covered by a new medium, where the player's link stands
// at `copie` inside a folder of root's name. Root goes on in the folder it checked, which
// it holds: nothing it writes goes through the link.
TEST(PlayerAgainstRoot, RootActsInTheFolderItCheckedWhateverStandsAtItsPathLater) {
  bool can_mount = false;
  {
    testkit::TempDir probe;
    can_mount = static_cast<bool>(Mounted(probe.path()));
  }
  for (bool medium : {false, true}) {
    if (medium && !can_mount) continue;
    std::string where = medium ? "a medium mounted over it: " : "moved away, another folder in its place: ";
    SystemWide w;
    auto victim = w.victim();
    auto moved = w.victims.path() / "demonte";
    auto apps = shell_quote(w.apps.path());
    struct Undone {
      fs::path folder, mount;
      ~Undone() {
        if (!mount.empty()) ::umount2(mount.c_str(), MNT_DETACH);
        (void)std::system(("rm -rf " + shell_quote(folder)).c_str());
      }
    } undone{moved, medium ? w.apps.path() : fs::path()};
    auto changed = w.home.path() / "remonte";
    // Once: the restore that undoes the installation runs a script of root's too.
    auto remount = "test ! -e " + shell_quote(changed) + " && cd " + apps + " && set -- .Orvelle.AppDir.root.* && cd / && " +
                   (medium ? "mount -t tmpfs -o mode=0755 orvelle-test " + apps
                           : "mv " + apps + " " + shell_quote(moved) + " && mkdir -m 0755 " + apps) +
                   " && for d in \"$@\"; do mkdir " + apps + "/\"$d\" && ln -s " + shell_quote(victim) + " " + apps +
                   "/\"$d\"/copie && touch " + shell_quote(changed) + "; done";
    // Just after root's mktemp, before it enters the tree it copies.
    (void)w.install(w.runner_at("cd -P / && ", remount, true));
    EXPECT_TRUE(fs::exists(changed)) << where << "the folder never changed";
    EXPECT_EQ(testkit::folder_names(victim), (std::vector<std::string>{"ouvert", "su"})) << where;
    SystemWide::expect_victim_untouched(victim, where);
  }
  if (!can_mount) GTEST_SKIP() << "the medium's case needs a tmpfs, which cannot be mounted here";
}

// The file systems of the system and of a player's medium, as the tables list them; the
// AppDir's folder is on the medium unless held_on_the_system().
struct StandInMounts {
  testkit::TempDir t;
  StandInMounts(const fs::path& medium, const std::string& type, const std::string& options,
                const std::string& libmount_options, const std::string& fstab_options = {}) {
    testkit::write_file(t.path() / "mountinfo",
                        "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                        "95 21 8:17 / " + medium.native() + " " + options + " shared:50 - " + type +
                            " /dev/sdb1 rw,uid=4242\n");
    testkit::write_file(t.path() / "utab",
                        libmount_options.empty() ? std::string()
                                                 : "SRC=/dev/sdb1 TARGET=" + medium.native() +
                                                       " ROOT=/ OPTS=" + libmount_options + "\n");
    testkit::write_file(t.path() / "fstab",
                        "UUID=1234 / ext4 errors=remount-ro 0 1\n" +
                            (fstab_options.empty() ? std::string()
                                                   : "/dev/sdb1 " + medium.native() + " " + type + " " +
                                                         fstab_options + " 0 0\n"));
    testkit::write_file(t.path() / "fdinfo", "pos:\t0\nflags:\t0200000\nmnt_id:\t95\nino:\t2\n");
    set_mount_tables_for_test(
        MountTables{t.path() / "mountinfo", t.path() / "utab", t.path() / "fstab", t.path() / "fdinfo"});
  }
  void held_on_the_system() { testkit::write_file(t.path() / "fdinfo", "pos:\t0\nmnt_id:\t21\n"); }
  ~StandInMounts() { set_mount_tables_for_test(std::nullopt); }
};

// What update.log says when the AppDir's folder is on a medium the player mounted.
constexpr std::string_view kOnUsersMedium =
    "pas de droits administrateur : le dossier {} est sur un support monté pour un utilisateur (clé USB, disque "
    "amovible, système de fichiers FUSE), dont les propriétaires et les droits sont ceux que cet utilisateur y a "
    "écrits ; placez l'application dans un dossier de root, comme /opt, pour qu'elle puisse se mettre à jour.";
// Root's own sentence there.
constexpr std::string_view kRootOnUsersMedium =
    "le dossier de l'application est sur un support monté pour un utilisateur : rien n'a été changé.";

// The AppDir's folder on a medium mounted for the player, its folders claiming root's as
// the player wrote them elsewhere: the launcher asks for no administrator step, and root's
// script, whoever wrote it, refuses it too. A medium root mounted is root's, even one
// the fstab lets root alone mount.
TEST(PlayerAgainstRoot, MediumMountedForAUserGetsNoAdministratorStep) {
  struct Case {
    const char* name;
    const char* type;
    const char* options;
    const char* libmount_options;
    const char* fstab_options;
    bool refused;
  };
  const Case cases[] = {
      {"udisks", "vfat", "rw,nosuid,nodev", "uhelper=udisks2", "", true},
      {"the user option", "ext4", "rw,nosuid,nodev,noexec", "user=joueur", "", true},
      {"the users option", "ext4", "rw,nosuid,nodev,noexec", "users", "", true},
      // libmount keeps nothing of "users" in utab: only the fstab says it.
      {"an fstab entry with users", "ext4", "rw,nosuid,nodev,noexec", "", "users,noauto", true},
      {"an fstab entry with owner", "ext4", "rw,nosuid,nodev", "", "owner,noauto", true},
      {"FUSE", "fuse.sshfs", "rw,nosuid,nodev", "", "", true},
      {"a FUSE block device", "fuseblk", "rw,nosuid,nodev", "", "", true},
      {"a medium root mounted", "ext4", "rw,relatime", "", "", false},
      {"an fstab entry for root alone", "ext4", "rw,relatime", "", "defaults,noauto,x-user-note", false},
  };
  for (const auto& c : cases) {
    SystemWide w;
    StandInMounts mounts(w.apps.path(), c.type, c.options, c.libmount_options, c.fstab_options);
    auto refusal = folders_above_refusal(w.app);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
    if (c.refused && refusal) {
      EXPECT_EQ(*refusal, fmt::format(fmt::runtime(kOnUsersMedium), w.apps.path().native())) << c.name;
    }
    // Root's own check, on the script the launcher would have written.
    auto digest = root_copy_digest(w.new_build, w.key());
    ASSERT_TRUE(digest) << digest.error();
    auto old_tree = tree_of(w.app);
    auto done = w.runner()(root_install_script(w.app, beside_app(w.app, "ancienne-1-1"), w.new_build, *digest));
    EXPECT_EQ(done.has_value(), !c.refused) << c.name << (done ? "" : done.error());
    if (c.refused && !done) {
      EXPECT_EQ(tree_of(w.app), old_tree) << c.name;
      EXPECT_NE(done.error().find(kRootOnUsersMedium), std::string::npos) << c.name << done.error();
    }
    EXPECT_EQ(testkit::folder_names(w.apps.path()), std::vector<std::string>{"Orvelle.AppDir"}) << c.name;
  }
}

// The launcher and root's script read the tables alike: the mount the folder is on by the
// identifier its fdinfo names (whatever else is mounted at that point), escaped names,
// libmount's options for that mount only (by its identifier when libmount writes one),
// the fstab's entry for its point.
TEST(PlayerAgainstRoot, MountTablesAreReadAlikeByTheLauncherAndRoot) {
  testkit::TempDir t;
  auto medium = t.path() / "cle usb";
  auto escaped = medium.parent_path().native() + "/cle\\040usb";
  auto neighbour = t.path() / "cle";
  auto line = [](int id, const fs::path& at, const std::string& type) {
    std::string escaped;
    for (char c : at.native()) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
    return fmt::format("{} 21 8:{} / {} rw,nosuid - {} /dev/sdb{} rw\n", id, id, escaped, type, id);
  };
  const std::string root = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  const std::string stacked = root + line(40, medium, "fuse.sshfs") + line(41, medium, "ext4");
  struct Case {
    const char* name;
    std::string mountinfo;
    std::string utab;
    std::string fstab;
    std::string fdinfo;
    std::optional<bool> users;
  };
  const std::string on40 = "pos:\t0\nflags:\t0200000\nmnt_id:\t40\nino:\t7\n";
  const Case cases[] = {
      {"unmounted since it was opened", root, "", "", on40, std::nullopt},
      {"the system's", root, "", "", "mnt_id:\t21\n", false},
      {"no mount named", root, "", "", "pos:\t0\n", std::nullopt},
      {"FUSE, its name escaped", root + line(40, medium, "fuse.sshfs"), "", "", on40, true},
      {"a neighbour's FUSE", root + line(40, neighbour, "fuse.sshfs") + line(41, medium, "ext4"), "", "",
       "mnt_id:\t41\n", false},
      {"the player's, root's stacked on it", stacked, "", "", on40, true},
      {"root's, stacked on the player's", stacked, "", "", "mnt_id:\t41\n", false},
      {"udisks' option for its point", root + line(40, medium, "vfat"),
       "SRC=/dev/sdb40 TARGET=" + escaped + " ROOT=/ OPTS=uhelper=udisks2\n", "", on40, true},
      {"udisks' option for its identifier", root + line(40, medium, "vfat"),
       "ID=40 SRC=/dev/sdb40 TARGET=/media/ailleurs ROOT=/ OPTS=uhelper=udisks2\n", "", on40, true},
      {"libmount's options of another mount at its point", root + line(40, medium, "vfat"),
       "ID=39 SRC=/dev/sdb39 TARGET=" + escaped + " ROOT=/ OPTS=user=joueur\n", "", on40, false},
      {"udisks' option for another mount", root + line(40, medium, "vfat"),
       "SRC=/dev/sdb9 TARGET=/media/joueur/AUTRE ROOT=/ OPTS=uhelper=udisks2\n", "", on40, false},
      {"an option that only looks like one", root + line(40, medium, "vfat"),
       "TARGET=" + escaped + " OPTS=x-user,usernames\n", "", on40, false},
      {"the fstab's users for its point", root + line(40, medium, "ext4"), "",
       "# " + escaped + "\n/dev/sdb40\t" + escaped + "/  ext4\tnoauto,users 0 0\n", on40, true},
      {"the fstab's group for its point", root + line(40, medium, "ext4"), "",
       "/dev/sdb40 " + escaped + " ext4 group,noauto 0 0\n", on40, true},
      {"the fstab's users, commented out", root + line(40, medium, "ext4"), "",
       "#/dev/sdb40 " + escaped + " ext4 users 0 0\n", on40, false},
      {"the fstab's users for another point", root + line(40, medium, "ext4"), "",
       "/dev/sdb9 " + neighbour.native() + " ext4 users 0 0\n", on40, false},
  };
  for (const auto& c : cases) {
    auto id = mount_id_of(c.fdinfo);
    EXPECT_EQ(id ? mounted_for_a_user({c.mountinfo, c.utab, c.fstab}, *id) : std::nullopt, c.users) << c.name;
    for (const char* table : {"mountinfo", "utab", "fstab", "fdinfo"})
      testkit::write_file(t.path() / table,
                          std::string_view(table) == "mountinfo" ? c.mountinfo
                          : std::string_view(table) == "utab"    ? c.utab
                          : std::string_view(table) == "fstab"   ? c.fstab
                                                                 : c.fdinfo);
    auto test = not_mounted_for_a_user_test(
        {t.path() / "mountinfo", t.path() / "utab", t.path() / "fstab", t.path() / "fdinfo"});
    int status = std::system(("/bin/sh -c " + shell_quote(fs::path(test))).c_str());
    EXPECT_EQ(status == 0, c.users == false) << c.name;
  }
}

// Root reads the mount of the folder it holds, not of its path: the player's medium, on
// which the AppDir's folder is, unmounted lazily once root entered it (the player keeping
// its own way in), leaves no mount at that path, and root's folder on no listed mount.
// Root refuses it and changes nothing there.
TEST(PlayerAgainstRoot, RootReadsTheMountOfTheFolderItHolds) {
  SystemWide w;
  auto kept = w.victims.path() / "garde";
  fs::rename(w.app, kept);
  Mounted medium(w.apps.path());
  if (!medium) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(std::system(("cp -a " + shell_quote(kept) + " " + shell_quote(w.app)).c_str()), 0);
  auto old_tree = tree_of(w.app);
  // The player's way in, as a program of the player's standing in it would keep one.
  int held = ::open(w.apps.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct Closed {
    int fd;
    ~Closed() { ::close(fd); }
  } closed{held};
  testkit::TempDir tables;
  // libmount's line for the medium, as mount leaves it for a "user" entry of the fstab.
  testkit::write_file(tables.path() / "utab", "SRC=orvelle-test TARGET=" + w.apps.path().native() +
                                                  " ROOT=/ OPTS=user=joueur\n");
  set_mount_tables_for_test(MountTables{.mountinfo = "/proc/self/mountinfo", .utab = tables.path() / "utab"});
  struct Reset {
    ~Reset() { set_mount_tables_for_test(std::nullopt); }
  } reset;
  auto digest = root_copy_digest(w.new_build, w.key());
  ASSERT_TRUE(digest) << digest.error();
  auto unmount = "umount -l " + shell_quote(w.apps.path());
  auto done = w.runner_at(not_mounted_for_a_user_test(mount_tables()), unmount, true)(
      root_install_script(w.app, beside_app(w.app, "ancienne-1-1"), w.new_build, *digest));
  medium.at.clear();
  ASSERT_FALSE(done) << "root acted on the player's medium";
  EXPECT_NE(done.error().find(kRootOnUsersMedium), std::string::npos) << done.error();
  auto on_medium = fs::path(fmt::format("/proc/self/fd/{}", held));
  EXPECT_EQ(tree_of(on_medium / "Orvelle.AppDir"), old_tree);
  EXPECT_EQ(testkit::folder_names(on_medium), std::vector<std::string>{"Orvelle.AppDir"});
}

// Root's sentences where its copy stops.
constexpr std::string_view kRootSourceRefused =
    "{} n'est plus le dossier que le launcher a vérifié, ou un lien y mène : rien n'a été changé.";
constexpr std::string_view kRootBeyondSignedSize =
    "{} dépasse la taille que son manifeste signé permet, root a arrêté sa copie à cette taille : rien n'a été "
    "changé.";

// The player, once the launcher checked the tree, puts an exact copy of it in its place,
// or a link above it to the folder it was in: root copies only the folder the launcher
// checked, reached through no link, and says why it stops. Done to the letter ("Réessayez
// plus tard"), the installation goes through. A link the player made before, above its
// data folder, is the player's to make: the launcher hands root the folder it resolves to.
TEST(PlayerAgainstRoot, RootCopiesOnlyTheFolderTheLauncherChecked) {
  struct Case {
    const char* name;
    const char* player;  // in the work folder, once the launcher checked the tree
    bool refused;
  };
  const Case cases[] = {
      {"the tree swapped for the player's exact copy",
       "cd nouvelle && cp -a Orvelle.AppDir copie && mv Orvelle.AppDir pris && mv copie Orvelle.AppDir", true},
      {"a link above it to the folder it was in", "mv nouvelle vraie && ln -s vraie nouvelle", true},
      {"nothing changed", "true", false},
  };
  for (bool linked_data : {false, true}) {
    for (const auto& c : cases) {
      if (linked_data && c.refused) continue;
      std::string where = std::string(c.name) + (linked_data ? ", the data folder through a link: " : ": ");
      SystemWide w;
      if (linked_data) {
        auto real = w.home.path() / "donnees-ailleurs";
        fs::rename(w.dir, real);
        fs::create_directory_symlink(real, w.dir);
      }
      auto old_tree = tree_of(w.app);
      auto player = "cd " + shell_quote(w.dir) + "/travail-* && " + c.player;
      auto installed = w.install(w.runner_at("cd -P / && ", player, false));
      EXPECT_EQ(installed.has_value(), !c.refused) << where << (installed ? "" : installed.error().text) << w.log();
      if (c.refused && !installed) {
        EXPECT_EQ(installed.error().message, kUpdateFailedMessage) << where;
        EXPECT_NE(installed.error().text.find(fmt::format(fmt::runtime(kRootSourceRefused), "la nouvelle version")),
                  std::string::npos)
            << where << installed.error().text;
        expect_roots_own_sentence(installed.error().text, where);
        EXPECT_EQ(tree_of(w.app), old_tree) << where;
        EXPECT_EQ(testkit::folder_names(w.apps.path()), std::vector<std::string>{"Orvelle.AppDir"}) << where;
        // "Réessayez plus tard": with the player's folders left alone, it updates.
        auto again = w.install(w.runner());
        ASSERT_TRUE(again) << where << again.error().text << w.log();
      }
      EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n") << where;
      expect_roots(w.app, where);
    }
  }
}

// The player makes a file of the tree a terabyte of holes once the launcher checked it:
// root's stream stops one byte past the signed sizes, so root writes no more than they
// allow, and says so at once, well within its own limit (left at its 300 s; pkexec's
// stand-in ends it at 20 s). Done to the letter ("Réessayez plus tard"), the installation
// goes through.
TEST(PlayerAgainstRoot, RootStopsItsCopyAtTheSignedSize) {
  for (bool restore : {false, true}) {
    std::string where = restore ? "restore: " : "installation: ";
    SystemWide w;
    // The AppDir's folder a small file system: a copy past the signed sizes fills it, not the disk.
    auto kept = w.victims.path() / "garde";
    fs::rename(w.app, kept);
    Mounted small(w.apps.path(), "size=24m,mode=0755");
    if (!small) GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_EQ(std::system(("cp -a " + shell_quote(kept) + " " + shell_quote(w.app)).c_str()), 0);
    auto pkexec = w.pkexec_bin / "pkexec-borne";
    testkit::write_file(pkexec, "#!/bin/sh\numask 077\nexec /usr/bin/timeout -s KILL 20 \"$@\"\n");
    fs::permissions(pkexec, fs::perms(0755));
    // What root's copy holds when it stops, its files' bytes.
    auto measured = w.home.path() / "mesure";
    auto runner = [&](const std::string& tree) -> AdminRunner {
      return [&w, &measured, pkexec, tree](const std::string& script) -> std::expected<void, std::string> {
        w.scripts.push_back(script);
        give_to_player(w.dir);
        EXPECT_EQ(as_player("cd " + tree + " && truncate -s 1T usr/lib/bulk-a"), 0);
        std::string measuring = script;
        auto at = measuring.find("test $copied = 0");
        EXPECT_NE(at, std::string::npos) << script;
        if (at != std::string::npos)
          measuring.insert(at, "/usr/bin/find .Orvelle.AppDir.root.*/copie -type f -printf \"%s\\n\" | "
                               "/usr/bin/awk \"{ s += \\$1 } END { print s + 0 }\" > " + shell_quote(measured) + "; ");
        return run_script_as_admin(pkexec, measuring);
      };
    };
    // The backup is a copy of the AppDir in place.
    auto bound = root_copy_digest(restore ? w.app : w.new_build, w.key())->bytes;
    auto [said, in_place] = w.refused_step(restore, runner);
    expect_roots_own_sentence(said, where);
    EXPECT_NE(said.find(fmt::format(fmt::runtime(kRootBeyondSignedSize), restore ? "la sauvegarde" : "la nouvelle version")),
              std::string::npos)
        << where << said;
    auto written = testkit::read_file(measured);
    ASSERT_FALSE(written.empty()) << where << "root's copy never stopped by itself";
    EXPECT_LE(std::stoull(written), bound) << where;
    EXPECT_EQ(tree_of(w.app), in_place) << where;
    EXPECT_EQ(testkit::folder_names(w.apps.path()), std::vector<std::string>{"Orvelle.AppDir"}) << where;
    if (!restore) {
      auto again = w.install(w.runner());
      ASSERT_TRUE(again) << where << again.error().text << w.log();
      EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n") << where;
    }
  }
}

// Wherever root's script stops, it says why in one sentence of its own: the AppDir's
// folder made unwritable, the AppDir that cannot be set aside, root's copy that cannot go
// in place (root's own action at that instant stands for what the system refuses).
TEST(PlayerAgainstRoot, EveryStopOfRootsScriptSaysWhy) {
  struct Case {
    const char* name;
    bool restore;
    const char* marker;  // in root's script, where what stands there becomes immutable
    const char* immutable;  // in the AppDir's folder
    const char* sentence;
  };
  const Case cases[] = {
      {"its folder unwritable", false, "w=$(/bin/mktemp", ".", "le dossier de l'application est en lecture seule : rien "
                                                                 "n'a été changé."},
      {"the AppDir that cannot be set aside", false, "/bin/mv -T \"$app\" \"$old\"", "Orvelle.AppDir",
       "l'application en place n'a pas pu être écartée : rien n'a été changé."},
      {"the new version that cannot go in place", false, "/bin/mv -T \"$app\" \"$old\"",
       ".Orvelle.AppDir.root.*/copie",
       "la nouvelle version n'a pas pu être mise en place, l'ancienne a été remise : rien n'a été changé."},
      {"the restored copy that cannot go in place", true, "moved=0;", ".Orvelle.AppDir.root.*/copie",
       "la copie vérifiée n'a pas pu être mise en place : rien n'a été changé."},
  };
  for (const auto& c : cases) {
    SystemWide w;
    struct Mutable {
      fs::path folder;
      ~Mutable() { (void)std::system(("chattr -R -f -i " + shell_quote(folder) + " 2>/dev/null").c_str()); }
    } made_mutable{w.apps.path()};
    auto runner = w.runner_at(c.marker, "cd " + shell_quote(w.apps.path()) + " && chattr +i " + c.immutable, true);
    auto [said, in_place] = w.refused_step(c.restore, [&](const std::string&) -> AdminRunner { return runner; });
    expect_roots_own_sentence(said, c.name);
    EXPECT_NE(said.find(c.sentence), std::string::npos) << c.name << said;
    EXPECT_EQ(tree_of(w.app), in_place) << c.name;
  }
}

// The AppDir's folder on a file system of root's, remounted read-only as root's step
// begins: root says so. The launcher's advice followed to the letter: tried again later
// ("Réessayez plus tard"), the launcher itself says the volume is read-only and asks for no
// password; the AppDir moved to a folder the player can write and started from there
// ("déplacez son dossier dans un dossier où vous pouvez écrire, puis relancez-le"), it
// updates.
TEST(PlayerAgainstRoot, ReadOnlyFolderIsSaidAndTheAdviceLeadsToAnUpdate) {
  testkit::UpdaterWorld w;
  auto opt = w.apps.path() / "opt";
  fs::create_directory(opt);
  Mounted volume(opt);
  if (!volume) GTEST_SKIP() << "no tmpfs can be mounted here";
  auto app = opt / w.app.filename();
  ASSERT_EQ(std::system(("cp -a " + shell_quote(w.app) + " " + shell_quote(app)).c_str()), 0);
  fs::remove_all(w.app);
  w.environment.executable = app / "usr/bin/orvelle";
  // The player writes nowhere in root's folder, and meets a read-only volume as such.
  set_fault_hook([opt](std::string_view point) -> std::error_code {
    struct statvfs volume {};
    if (point == "probe")
      return {::statvfs(opt.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) ? EROFS : EACCES,
              std::system_category()};
    return testkit::player_cannot_move(point);
  });
  struct Unhooked {
    ~Unhooked() { set_fault_hook({}); }
  } unhooked;
  testkit::TempDir bin;
  testkit::write_file(bin.path() / "pkexec", "#!/bin/sh\numask 077\nexec \"$@\"\n");
  fs::permissions(bin.path() / "pkexec", fs::perms(0755));
  w.environment.admin_runner = [&](const std::string& script) {
    w.admin_scripts.push_back(script);
    std::string remounted = script;
    auto at = remounted.find("w=$(/bin/mktemp");
    EXPECT_NE(at, std::string::npos) << script;
    if (at != std::string::npos) remounted.insert(at, "mount -o remount,ro " + shell_quote(opt) + "; ");
    return run_script_as_admin(bin.path() / "pkexec", remounted);
  };
  w.offer("1.1.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto failed = w.headless->call("install_launcher_update");
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.value["message"], kUpdateFailedMessage) << failed.value.dump();
  EXPECT_NE(w.update_log().find("le dossier de l'application est en lecture seule : rien n'a été changé."),
            std::string::npos)
      << w.update_log();
  EXPECT_EQ(testkit::read_file(app / "test-version"), "1.0.0\n");

  // "Réessayez plus tard."
  constexpr std::string_view kReadOnlyVolume =
      "Orvelle est sur un volume en lecture seule : déplacez son dossier dans un dossier où vous pouvez écrire, puis "
      "relancez-le.";
  expect_offer_refused_without_a_password(w, std::string(kReadOnlyVolume), w.admin_scripts.size());

  // "déplacez son dossier dans un dossier où vous pouvez écrire, puis relancez-le."
  auto players = w.apps.path() / "joueur";
  fs::create_directory(players);
  ASSERT_EQ(std::system(("cp -a " + shell_quote(app) + " " + shell_quote(players)).c_str()), 0);
  set_fault_hook({});
  w.environment.executable = players / app.filename() / "usr/bin/orvelle";
  auto checked = w.headless->call("check_launcher_update");
  ASSERT_TRUE(checked.ok);
  EXPECT_EQ(checked.value["blocked"], nullptr) << checked.value.dump();
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(testkit::read_file(players / app.filename() / "test-version"), "1.1.0\n");
}

// The offer already says why the launcher cannot update itself on the player's medium, and
// the installation asks for no password there.
TEST(PlayerAgainstRoot, UpdateCheckSaysWhyAMediumOfThePlayerGetsNoUpdate) {
  testkit::UpdaterWorld w;
  auto medium = w.apps.path() / "clé";
  fs::create_directory(medium);
  fs::permissions(medium, fs::perms(0755));
  auto app = medium / w.app.filename();
  fs::rename(w.app, app);
  w.environment.executable = app / "usr/bin/orvelle";
  StandInMounts mounts(medium, "vfat", "rw,nosuid,nodev", "uhelper=udisks2");
  w.offer("1.1.0");
  PlayerKeptOutOfTheAppDirsFolder kept_out;
  expect_offer_refused_without_a_password(w, fmt::format(fmt::runtime(kOnUsersMedium), medium.native()));
  EXPECT_EQ(testkit::read_file(app / "test-version"), "1.0.0\n");

  // The sentence followed: the application moved off the medium into a folder of root's.
  fs::rename(app, w.app);
  mounts.held_on_the_system();
  w.environment.executable = w.app / "usr/bin/orvelle";
  auto checked = w.headless->call("check_launcher_update");
  ASSERT_TRUE(checked.ok);
  EXPECT_EQ(checked.value["blocked"], nullptr) << checked.value.dump();
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");
  EXPECT_EQ(w.admin_scripts.size(), 1u);
}

// The player makes a file of the tree 16 GiB of holes, or hard-links one file many times,
// once the launcher checked it: root's copy and its check together end within their limit
// (shortened here to 3 s), root reads no more than the signed sizes and writes each file
// once: the AppDir's file system, too small for the links' copies, holds root's.
TEST(PlayerAgainstRoot, RootsWholeStepStaysWithinItsLimits) {
  struct Case {
    const char* name;
    const char* player;  // in the tree root copies
    bool small_file_system;
  };
  const Case cases[] = {
      {"a sparse file of 16 GiB", "truncate -s 16G usr/lib/bulk-a", false},
      {"a file with 15 more links",
       "for i in $(seq 15); do ln usr/share/orvelle/bulk-b usr/share/orvelle/lien-$i; done", true},
  };
  bool no_mount = false;
  for (bool restore : {false, true}) {
    for (const auto& c : cases) {
      std::string where = std::string(restore ? "restore, " : "installation, ") + c.name + ": ";
      SystemWide w;
      struct Unmounted {
        fs::path at;
        ~Unmounted() {
          if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
        }
      } unmounted;
      if (c.small_file_system) {
        // Room for the AppDir and one copy of it, each file once.
        auto kept = w.victims.path() / "garde";
        fs::rename(w.app, kept);
        if (::mount("orvelle-test", w.apps.path().c_str(), "tmpfs", 0, "size=24m,mode=0755") != 0) {
          no_mount = true;
          continue;
        }
        unmounted.at = w.apps.path();
        ASSERT_EQ(std::system(("cp -a " + shell_quote(kept) + " " + shell_quote(w.app)).c_str()), 0);
      }
      auto pkexec = w.pkexec_bin / "pkexec-borne";
      testkit::write_file(pkexec, "#!/bin/sh\numask 077\nexec /usr/bin/timeout -s KILL 20 \"$@\"\n");
      fs::permissions(pkexec, fs::perms(0755));
      auto runner = [&](const std::string& tree) -> AdminRunner {
        return [&w, pkexec, tree, player = std::string(c.player)](const std::string& script)
                   -> std::expected<void, std::string> {
          w.scripts.push_back(script);
          give_to_player(w.dir);
          EXPECT_EQ(as_player("cd " + tree + " && " + player), 0) << player;
          std::string limited = script;
          auto at = limited.find("timeout -s KILL 300 ");
          EXPECT_NE(at, std::string::npos) << script;
          if (at != std::string::npos) limited.replace(at, 20, "timeout -s KILL 3 ");
          return run_script_as_admin(pkexec, limited);
        };
      };
      auto [said, in_place] = w.refused_step(restore, runner);
      // Root said why it stopped, before pkexec's stand-in had to end it.
      expect_roots_own_sentence(said, where);
      if (c.small_file_system) {
        EXPECT_NE(said.find("diffère de ce que le launcher a vérifié"), std::string::npos) << where << said;
      }
      EXPECT_EQ(tree_of(w.app), in_place) << where;
      EXPECT_EQ(testkit::folder_names(w.apps.path()), std::vector<std::string>{"Orvelle.AppDir"}) << where;
    }
  }
  if (no_mount) GTEST_SKIP() << "the hard links' cases need a tmpfs, which cannot be mounted here";
}

}  // namespace
}  // namespace orvelle
