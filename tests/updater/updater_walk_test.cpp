// Every state the self-update can be left in, walked: each journal step × what stands at
// the AppDir path × the running version × the way the AppDir is replaced. From each, two
// rounds of (start, then an installation whose administrator runner works) must end with
// no journal or with the new version installed and awaiting its stable run; the old
// version is never lost before that; every refusal's advice, followed, gets out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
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
#include "updater_fixture.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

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

std::vector<std::string> tree_of(const fs::path& path) {
  auto m = tree_manifest(path);
  return m ? *m : std::vector<std::string>{};
}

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
  fs::path app = apps.path() / "Orvelle.AppDir";
  fs::path old_build = builds.path() / "old/Orvelle.AppDir";
  fs::path new_build = builds.path() / "new/Orvelle.AppDir";
  std::string archive;
  std::vector<std::string> old_tree;
  std::vector<std::string> new_tree;
  TxnMode mode = TxnMode::swap;

  WalkWorld() {
    testkit::make_appdir(old_build, "1.0.0", signer);
    testkit::make_appdir(new_build, "1.1.0", signer, "#!/bin/sh\necho 1.1.0\n");
    archive = testkit::pack_tar_gz(new_build);
    old_tree = tree_of(old_build);
    new_tree = tree_of(new_build);
  }
  fs::path dir() const { return root.path() / "updater"; }
  std::string key() const { return signer.public_key_setting(); }

  InstallContext context(const std::string& running, AdminRunner admin) const {
    return InstallContext{.updater_dir = dir(), .app = app, .from = running, .to = "1.1.0",
                          .log = [d = dir()](std::string_view line) { append_updater_log_line(d, line); },
                          .verify = [k = key()](const fs::path& p) { return verify_bundle(p, k); },
                          .admin = std::move(admin), .allow_exchange = true, .writable = mode != TxnMode::admin};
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
    for (auto& e : fs::directory_iterator(apps.path())) fs::remove_all(e.path());
    ASSERT_TRUE(copy_tree(old_build, app));
    struct stat st {};
    ASSERT_EQ(::lstat(app.c_str(), &st), 0);
    fs::path staging = mode == TxnMode::admin ? dir() / "travail-1-1" : apps.path() / ".Orvelle.AppDir.maj-1-1";
    Txn txn{"1.0.0", "1.1.0", app, staging, staging / "nouvelle/Orvelle.AppDir", staging / "ancienne.AppDir",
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
        ASSERT_TRUE(copy_tree(app, apps.path() / "copie"));
        fs::remove_all(app);
        fs::rename(apps.path() / "copie", app);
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
  for (TxnStep step : kSteps)
    for (Place place : kPlaces)
      for (const char* running : kRunning) {
        std::string where = fmt::format("{} {} {} running {}\n", txn_mode_name(mode), txn_step_name(step),
                                        kPlaceNames[static_cast<int>(place)], running);
        w.leave(step, place);
        if (::testing::Test::HasFatalFailure()) return;
        bool kept = w.old_kept();
        std::optional<InstallFailure> refused;
        for (int round = 0; round < 2; ++round) {
          auto outcome = w.start(running);
          // A start never confirms a version that fails its check: its confirmation checks first.
          if (outcome.confirm && !verify_bundle(w.app, w.key())) {
            EXPECT_TRUE(confirm_stable(w.dir(), w.key())) << where << w.log();
            EXPECT_TRUE(read_txn(w.dir())) << where << w.log();
          }
          EXPECT_TRUE(!kept || w.old_kept()) << where << "after start\n" << w.log();
          auto installed = w.install(running);
          refused = installed ? std::nullopt : std::optional(installed.error());
          EXPECT_TRUE(!kept || w.old_kept()) << where << "after installation\n" << w.log();
          // The administrator runner works: nothing here needs a person.
          EXPECT_TRUE(!refused || refused->message != kByHandAdvice) << where << refused->text << w.log();
        }
        expect_settled(w, where);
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
        EXPECT_TRUE(outcome.confirm) << where << w.log();
        confirm_stable(w.dir(), w.key());
        auto again = w.install(opened);
        EXPECT_TRUE(again) << where << (again ? "" : again.error().text) << w.log();
        expect_settled(w, where);
      }
  EXPECT_GT(refusals_followed, 0);
}

TEST(UpdateWalk, EveryStateSettlesInSwapMode) { walk(TxnMode::swap); }
TEST(UpdateWalk, EveryStateSettlesInRenameMode) { walk(TxnMode::rename); }
TEST(UpdateWalk, EveryStateSettlesInAdminMode) { walk(TxnMode::admin); }

// The state that needs a person: in admin mode, with the administrator prompt cancelled at
// every installation, the restore cannot happen. The refusal says so, update.log holds the
// exact commands, and running them (pkexec as the player would) gets out.
TEST(UpdateWalk, RestoreTheSystemRefusesSaysExactlyWhatToDo) {
  WalkWorld w;
  w.mode = TxnMode::admin;
  testkit::TempDir bin;
  testkit::write_file(bin.path() / "pkexec", "#!/bin/sh\nexec \"$@\"\n");
  fs::permissions(bin.path() / "pkexec", fs::perms(0755));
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
    auto log = w.log();
    constexpr std::string_view kRun = "fermez le launcher puis lancez : ";
    auto at = log.rfind(kRun);
    ASSERT_NE(at, std::string::npos) << where << log;
    auto commands = log.substr(at + kRun.size(), log.find('\n', at) - at - kRun.size());
    EXPECT_TRUE(commands.starts_with("pkexec rm -rf '" + w.app.string() + "'")) << commands;
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    auto ran = std::system(("PATH=" + shell_quote(bin.path()) + ":" + path + " /bin/sh -c " + shell_quote(commands)).c_str());
    ASSERT_EQ(ran, 0) << commands;
    EXPECT_EQ(tree_of(w.app), w.old_tree) << where;
    EXPECT_FALSE(read_txn(w.dir())) << where;
    w.start("1.0.0");
    auto installed = w.install("1.0.0");
    ASSERT_TRUE(installed) << where << installed.error().text << w.log();
    expect_settled(w, where);
  }
}

}  // namespace
}  // namespace orvelle
