// Every state the self-update can be left in, walked: each journal step × what stands at
// the AppDir path × the running version × the way the AppDir is replaced. From each, three
// rounds of (start, then an installation whose administrator runner works) must end with
// no journal or with the new version installed and awaiting its stable run; the old
// version is never lost before a version that ran confirms itself; every refusal's advice,
// followed to the letter, gets out with a launcher passing its check at the AppDir path.
// The folders' names hold what a shell would read otherwise: blanks, quotes, `$`, `;`,
// backquotes and a line feed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/fault_points.hpp"
#include "updater/installation.hpp"
#include "updater/recovery.hpp"
#include "updater/versions.hpp"
#include "updater_fixture.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;
using testkit::by_hand_commands;
using testkit::run_by_hand;
using testkit::tree_of;

constexpr std::string_view kAwaitingAdvice = "La mise à jour précédente est installée mais pas encore confirmée : ";
constexpr std::string_view kOpenNamed = "ouvrez celui qui est dans ";
constexpr std::string_view kOpenNamedEnd = " et laissez-le ouvert une minute, puis réessayez.";
constexpr std::string_view kByHandAdvice =
    "Une mise à jour précédente n'a pas pu être annulée : remettez l'ancienne version à la main comme l'indique le "
    "journal des mises à jour (update.log), puis réessayez.";

enum class Place { original, copy, new_passing, new_failing, nothing };
constexpr Place kPlaces[] = {Place::original, Place::copy, Place::new_passing, Place::new_failing, Place::nothing};
constexpr const char* kPlaceNames[] = {"original", "copy", "new-passing", "new-failing", "nothing"};
constexpr TxnStep kSteps[] = {TxnStep::prepared, TxnStep::extracted, TxnStep::checked,      TxnStep::backed_up,
                              TxnStep::swapping, TxnStep::swapped,   TxnStep::awaiting_stable};
// The old version, the new one, and another (a newer copy elsewhere sharing the data folder).
constexpr const char* kRunning[] = {"1.0.0", "1.1.0", "1.2.0"};
constexpr const char* kHostileName = "Jeux d'Ana $HOME; `false` \"x\" *\nligne 2";

// The AppDir's folder is the player's in the plain modes. In "admin" it is not: every
// direct move touching it is refused, and only the administrator runner changes it.
std::error_code refusals(TxnMode mode, std::string_view point) {
  if (mode == TxnMode::rename && point == "swap.refuse") return {EINVAL, std::system_category()};
  if (mode == TxnMode::admin && (point == "swap.refuse" || point == "rename.refuse"))
    return {EACCES, std::system_category()};
  return {};
}

// The administrator runner's stand-in: the script as it is, without any rights.
std::expected<void, std::string> run_script(const std::string& script) {
  return run_script_as_admin("/usr/bin/env", script);
}

std::expected<void, std::string> cancelled(const std::string&) {
  return std::unexpected(std::string("droits administrateur refusés ou script en échec : annulé"));
}

struct WalkWorld {
  bool memory = ::access("/dev/shm", W_OK) == 0 && ::setenv("TMPDIR", "/dev/shm", 1) == 0;
  testkit::MinisignSigner signer;
  testkit::TempDir root;
  testkit::TempDir apps;
  testkit::TempDir builds;
  fs::path app = apps.path() / kHostileName / "Orvelle.AppDir";
  fs::path old_build = builds.path() / "old/Orvelle.AppDir";
  fs::path new_build = builds.path() / "new/Orvelle.AppDir";
  std::string archive;
  std::vector<std::string> old_tree;
  std::vector<std::string> new_tree;
  TxnMode mode = TxnMode::swap;

  WalkWorld() {
    fs::create_directories(app.parent_path());
    testkit::make_appdir(old_build, "1.0.0", signer);
    testkit::make_appdir(new_build, "1.1.0", signer, "#!/bin/sh\necho 1.1.0\n");
    archive = testkit::pack_tar_gz(new_build);
    old_tree = tree_of(old_build);
    new_tree = tree_of(new_build);
  }
  fs::path dir() const { return root.path() / kHostileName / "updater"; }
  std::string key() const { return signer.public_key_setting(); }

  InstallContext context(const std::string& running, AdminRunner admin) const {
    return InstallContext{.updater_dir = dir(), .app = app, .from = running, .to = "1.1.0",
                          .log = [d = dir()](std::string_view line) { append_updater_log_line(d, line); },
                          .verify = [k = key()](const fs::path& p) { return verify_bundle(p, k); },
                          .admin = std::move(admin), .allow_exchange = true, .writable = mode != TxnMode::admin,
                          .public_key = key()};
  }

  // The operations of the launcher, under the refusals of this mode.
  template <typename F>
  auto refused_as_mode(F&& run) {
    set_fault_hook([m = mode](std::string_view point) { return refusals(m, point); });
    auto result = run();
    set_fault_hook({});
    return result;
  }
  RecoveryOutcome start(const std::string& running) {
    return refused_as_mode([&] { return recover_at_start({dir(), running, 5, 60, key()}); });
  }
  std::expected<void, InstallFailure> install(const std::string& running, AdminRunner admin = run_script) {
    return refused_as_mode([&] { return journaled_install(context(running, admin), archive); });
  }

  bool old_kept() const { return tree_of(app) == old_tree || tree_of(dir() / "backup/Orvelle.AppDir") == old_tree; }
  std::string version_in_place() const {
    auto text = testkit::read_file(app / "test-version");
    return text.substr(0, text.find('\n'));
  }
  std::string log() const { return testkit::read_file(dir() / "update.log"); }

  // The state an installation of 1.0.0 → 1.1.0 left, with `place` at the AppDir path.
  void leave(TxnStep step, Place place) {
    fs::remove_all(app);
    fs::remove_all(dir());
    for (auto& e : fs::directory_iterator(app.parent_path())) fs::remove_all(e.path());
    ASSERT_TRUE(copy_tree(old_build, app));
    struct stat st {};
    ASSERT_EQ(::lstat(app.c_str(), &st), 0);
    bool admin = mode == TxnMode::admin;
    fs::path staging = admin ? dir() / "travail-1-1" : app.parent_path() / ".Orvelle.AppDir.maj-1-1";
    fs::path old_slot = admin ? beside_app(app, "ancienne-1-1") : staging / "ancienne.AppDir";
    Txn txn{"1.0.0", "1.1.0", app, staging, staging / "nouvelle/Orvelle.AppDir", old_slot,
            dir() / "backup/Orvelle.AppDir", mode, step, 0, 0, 1, 0};
    fs::create_directories(staging);
    if (step >= TxnStep::extracted) {
      ASSERT_TRUE(copy_tree(new_build, txn.newApp));
    }
    if (step >= TxnStep::backed_up) {
      txn.oldDev = static_cast<std::uint64_t>(st.st_dev);
      txn.oldIno = static_cast<std::uint64_t>(st.st_ino);
      ASSERT_TRUE(copy_tree(app, txn.backup));
    }
    bool replacing = step >= TxnStep::swapping;
    switch (place) {
      case Place::original:
        break;
      case Place::copy:  // a restore's own copy, the administrator's `cp -a`, a move across file systems
        ASSERT_TRUE(copy_tree(app, app.parent_path() / "copie"));
        fs::remove_all(app);
        fs::rename(app.parent_path() / "copie", app);
        break;
      case Place::new_passing:
      case Place::new_failing:
        // Mid-replacement the old AppDir waits in the work folder; otherwise someone else
        // put the new one there.
        if (replacing) fs::rename(app, txn.oldSlot);
        else fs::remove_all(app);
        ASSERT_TRUE(copy_tree(new_build, app));
        if (place == Place::new_failing) testkit::write_file(app / "intrus", "x");
        break;
      case Place::nothing:
        fs::remove_all(app);
        break;
    }
    ASSERT_TRUE(write_txn(dir(), txn));
  }
};

void expect_settled(const WalkWorld& w, const std::string& where) {
  auto txn = read_txn(w.dir());
  if (!txn) return;
  EXPECT_EQ(txn->step, TxnStep::awaiting_stable) << where << w.log();
  EXPECT_EQ(tree_of(w.app), w.new_tree) << where << w.log();
  EXPECT_TRUE(verify_bundle(w.app, w.key())) << where;
}

void walk(TxnMode mode) {
  WalkWorld w;
  w.mode = mode;
  int refusals_followed = 0;
  int third_starts = 0;
  for (TxnStep step : kSteps)
    for (Place place : kPlaces)
      for (const char* running : kRunning) {
        std::string where = fmt::format("{} {} {} running {}\n", txn_mode_name(mode), txn_step_name(step),
                                        kPlaceNames[static_cast<int>(place)], running);
        w.leave(step, place);
        if (::testing::Test::HasFatalFailure()) return;
        bool kept = w.old_kept();
        bool confirmed = false;
        std::optional<InstallFailure> refused;
        for (int round = 0; round < 3; ++round) {
          auto outcome = w.start(running);
          // A start never asks to confirm a version newer than itself: it could not have run it.
          EXPECT_TRUE(!outcome.confirm || version_at_least(running, w.version_in_place())) << where << w.log();
          if (outcome.confirm && !verify_bundle(w.app, w.key())) {
            // Nor is a version that fails its check ever confirmed: the confirmation checks first.
            EXPECT_TRUE(confirm_stable(w.dir(), w.key(), *outcome.confirm)) << where << w.log();
            EXPECT_TRUE(read_txn(w.dir())) << where << w.log();
          } else if (outcome.confirm && w.version_in_place() == running) {
            // A launcher that is the version in place confirms it after a minute.
            confirm_stable(w.dir(), w.key(), *outcome.confirm);
            confirmed = !read_txn(w.dir());
          }
          EXPECT_TRUE(!kept || confirmed || w.old_kept()) << where << "after start\n" << w.log();
          auto installed = w.install(running);
          refused = installed ? std::nullopt : std::optional(installed.error());
          EXPECT_TRUE(!kept || confirmed || w.old_kept()) << where << "after installation\n" << w.log();
          // The administrator runner works: nothing here needs a person.
          EXPECT_TRUE(!refused || refused->message != kByHandAdvice) << where << refused->text << w.log();
        }
        expect_settled(w, where);
        if (w.log().find("n'a pas confirmé un démarrage stable en 3 démarrages") != std::string::npos) ++third_starts;
        if (!refused) continue;
        if (refused->message == kUpdateFailedMessage) {
          // No AppDir and no copy of one anywhere: nothing to replace, and nothing left behind.
          EXPECT_FALSE(fs::exists(w.app)) << where << refused->text << w.log();
          EXPECT_FALSE(kept) << where;
          EXPECT_FALSE(read_txn(w.dir())) << where;
          continue;
        }
        // The advice, followed: the launcher it names runs for a minute (the same one again
        // when it names none), then the installation.
        EXPECT_TRUE(refused->message.starts_with(kAwaitingAdvice)) << where << refused->text << w.log();
        ++refusals_followed;
        std::string opened = running;
        if (auto at = refused->message.find(kOpenNamed); at != std::string::npos) {
          std::string named(refused->message.substr(at + kOpenNamed.size()));
          EXPECT_TRUE(named.ends_with(kOpenNamedEnd)) << refused->message;
          named.resize(named.size() - std::min(named.size(), kOpenNamedEnd.size()));
          auto text = testkit::read_file(fs::path(named) / "test-version");
          opened = text.substr(0, text.find('\n'));
        }
        auto outcome = w.start(opened);
        ASSERT_TRUE(outcome.confirm) << where << w.log();
        confirm_stable(w.dir(), w.key(), *outcome.confirm);
        EXPECT_TRUE(verify_bundle(w.app, w.key())) << where << w.log();
        auto again = w.install(opened);
        EXPECT_TRUE(again) << where << (again ? "" : again.error().text) << w.log();
        expect_settled(w, where);
      }
  EXPECT_GT(refusals_followed, 0);
  EXPECT_GT(third_starts, 0);
}

TEST(UpdateWalk, EveryStateSettlesInSwapMode) { walk(TxnMode::swap); }
TEST(UpdateWalk, EveryStateSettlesInRenameMode) { walk(TxnMode::rename); }
TEST(UpdateWalk, EveryStateSettlesInAdminMode) { walk(TxnMode::admin); }

// The states that need a person: the restore refused at every installation (in admin mode
// the administrator prompt cancelled; in the others every move refused once the new
// version is in place). The refusal says so, update.log holds the exact commands, and
// running them with sh gets out: the old version, passing its check, at the AppDir path.
void follow_by_hand(WalkWorld& w, const std::string& where, const std::vector<std::string>& old_before) {
  auto commands = by_hand_commands(w.log());
  ASSERT_FALSE(commands.empty()) << where << w.log();
  ASSERT_EQ(run_by_hand(commands), 0) << where << commands;
  EXPECT_EQ(tree_of(w.app), old_before) << where << commands;
  EXPECT_TRUE(verify_bundle(w.app, w.key())) << where << commands;
  EXPECT_FALSE(read_txn(w.dir())) << where;
  for (auto& e : fs::directory_iterator(w.app.parent_path())) EXPECT_EQ(e.path(), w.app) << where;
  // Run again, once the next installation dropped the backup: nothing happens.
  w.start("1.0.0");
  auto installed = w.install("1.0.0");
  ASSERT_TRUE(installed) << where << installed.error().text << w.log();
  expect_settled(w, where);
  fs::remove_all(w.dir() / "backup");
  auto in_place = tree_of(w.app);
  EXPECT_NE(run_by_hand(commands), 0) << where;
  EXPECT_EQ(tree_of(w.app), in_place) << where;
}

TEST(UpdateWalk, RestoreTheSystemRefusesSaysExactlyWhatToDo) {
  WalkWorld w;
  w.mode = TxnMode::admin;
  struct Case {
    TxnStep step;
    Place place;
  };
  for (auto [step, place] : {Case{TxnStep::swapped, Place::new_failing}, Case{TxnStep::swapped, Place::nothing},
                             Case{TxnStep::swapping, Place::nothing}, Case{TxnStep::backed_up, Place::new_failing},
                             Case{TxnStep::awaiting_stable, Place::nothing}}) {
    std::string where = fmt::format("{} {}\n", txn_step_name(step), kPlaceNames[static_cast<int>(place)]);
    w.leave(step, place);
    w.start("1.0.0");
    auto refused = w.install("1.0.0", cancelled);
    ASSERT_FALSE(refused) << where << w.log();
    EXPECT_EQ(refused.error().message, kByHandAdvice) << where;
    EXPECT_TRUE(w.old_kept()) << where;
    EXPECT_TRUE(by_hand_commands(w.log()).find("pkexec ") != std::string::npos) << where << w.log();
    follow_by_hand(w, where, w.old_tree);
  }
}

// The installation's own rollback: the new version in place, then a failure, then a
// restore refused. The rollback leaves the by-hand line, in every mode.
TEST(UpdateWalk, RollbackThatCannotRestoreSaysExactlyWhatToDo) {
  for (TxnMode mode : {TxnMode::swap, TxnMode::rename, TxnMode::admin}) {
    WalkWorld w;
    w.mode = mode;
    std::string where = fmt::format("{}\n", txn_mode_name(mode));
    w.leave(TxnStep::prepared, Place::original);
    w.start("1.0.0");
    ASSERT_FALSE(read_txn(w.dir())) << where;
    bool replaced = false;
    set_fault_hook([&](std::string_view point) -> std::error_code {
      if (auto refused = refusals(mode, point)) return refused;
      if (replaced && (point == "swap.refuse" || point == "rename.refuse")) return {EACCES, std::system_category()};
      if (point == "swap" || point == "rename.new" || point == "admin.script") {
        replaced = true;
        return {EIO, std::system_category()};
      }
      return {};
    });
    int admin_calls = 0;
    auto installed = journaled_install(
        w.context("1.0.0", [&](const std::string& script) { return ++admin_calls == 1 ? run_script(script) : cancelled(script); }),
        w.archive);
    set_fault_hook({});
    ASSERT_FALSE(installed) << where;
    ASSERT_TRUE(replaced) << where << w.log();
    EXPECT_NE(w.log().find("ÉCHEC DE LA RESTAURATION"), std::string::npos) << where << w.log();
    EXPECT_EQ(by_hand_commands(w.log()).find("pkexec ") != std::string::npos, mode == TxnMode::admin) << where;
    follow_by_hand(w, where, w.old_tree);
  }
}

}  // namespace
}  // namespace orvelle
