// The first minute of a new version, killed at every step. 1.0.0 installed 1.1.0, which
// started once from its AppDir and, not yet confirmed stable, installs 1.2.0 over itself:
// that installation goes through, or fails and is undone, and it and the start after it
// are stopped after each of their file operations, as by a kill. After every stop come
// two starts and an installation that fails: at each of these moments the AppDir path
// holds a whole launcher, every journal on disk pairs with a whole backup of the version
// it replaced, and the last stable version is whole at the AppDir path or in the backup a
// journal on disk pairs with.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/disk_flush.hpp"
#include "updater/fault_points.hpp"
#include "updater/installation.hpp"
#include "updater/recovery.hpp"
#include "updater_fixture.hpp"

namespace orvelle {
namespace {
namespace first_minute {

namespace fs = std::filesystem;
using testkit::tree_of;
using testkit::version_at;

struct Killed {};

// Points that follow no operation of their own: those that ask before an operation whether
// it may happen, and the flushes a move reports just before its own point (a stop there
// leaves what a stop at that point leaves).
bool is_question(std::string_view point) {
  return point.ends_with(".refuse") || point == "probe" || point == "lock" || point.starts_with(flushed_point(""));
}

// Runs `op` stopped as by a kill after its `kill_after`-th file operation (never when 0),
// the first `fail` point answering an I/O error. Answers how many operations it made.
int run_stopped(const std::function<void()>& op, int kill_after, std::string_view fail = {}) {
  int seen = 0;
  bool failed = false;
  set_fault_hook([&](std::string_view point) -> std::error_code {
    if (is_question(point)) return {};
    if (++seen == kill_after) throw Killed{};
    if (!failed && point == fail) {
      failed = true;
      return {EIO, std::system_category()};
    }
    return {};
  });
  struct Reset {
    ~Reset() { set_fault_hook({}); }
  } reset;
  try {
    op();
  } catch (const Killed&) {
  }
  return seen;
}

struct MinuteWorld {
  bool memory = ::access("/dev/shm", W_OK) == 0 && ::setenv("TMPDIR", "/dev/shm", 1) == 0;
  testkit::MinisignSigner signer;
  testkit::TempDir root;
  testkit::TempDir apps;
  testkit::TempDir builds;
  testkit::TempDir saved;
  fs::path app = apps.path() / "Orvelle.AppDir";
  std::map<std::string, std::vector<std::string>> trees;
  std::map<std::string, std::string> archives;

  MinuteWorld() {
    for (const char* version : {"1.0.0", "1.1.0", "1.2.0"}) {
      auto build = builds.path() / version / "Orvelle.AppDir";
      testkit::make_appdir(build, version, signer, fmt::format("#!/bin/sh\necho {}\n", version));
      trees[version] = tree_of(build);
      archives[version] = testkit::pack_tar_gz(build);
    }
    EXPECT_TRUE(copy_tree(builds.path() / "1.0.0/Orvelle.AppDir", app));
    auto installed = journaled_install(context("1.0.0", "1.1.0"), archives["1.1.0"]);
    EXPECT_TRUE(installed) << installed.error().text;
    EXPECT_TRUE(start("1.1.0").confirm) << log();
    save(saved.path());
  }
  fs::path dir() const { return root.path() / "updater"; }
  std::string key() const { return signer.public_key_setting(); }
  std::string log() const { return testkit::read_file(dir() / "update.log"); }
  std::string in_place() const { return version_at(app); }

  // The launcher of the AppDir in place, started from it.
  InstallContext context(const std::string& running, const std::string& to) const {
    return InstallContext{.updater_dir = dir(), .app = app, .from = running, .to = to,
                          .log = [d = dir()](std::string_view line) { append_updater_log_line(d, line); },
                          .verify = [k = key()](const fs::path& p) { return verify_bundle(p, k); },
                          .admin = no_admin_at_startup, .allow_exchange = true, .writable = true,
                          .public_key = key(),
                          .runs_from = [running](const fs::path& a) { return version_at(a) == running; }};
  }
  RecoveryOutcome start(const std::string& running) { return recover_at_start({dir(), running, 5, 60, key()}); }
  std::expected<void, InstallFailure> install(const std::string& to) {
    return journaled_install(context(in_place(), to), archives[to]);
  }

  // The updater folder and what stands in the AppDir's folder, copied to `to` or back.
  void save(const fs::path& to) const {
    fs::remove_all(to);
    EXPECT_TRUE(copy_tree(dir(), to / "updater"));
    fs::create_directories(to / "apps");
    for (auto& e : fs::directory_iterator(apps.path())) EXPECT_TRUE(copy_tree(e.path(), to / "apps" / e.path().filename()));
  }
  void restore(const fs::path& from) const {
    fs::remove_all(dir());
    for (auto& e : fs::directory_iterator(apps.path())) fs::remove_all(e.path());
    EXPECT_TRUE(copy_tree(from / "updater", dir()));
    for (auto& e : fs::directory_iterator(from / "apps")) EXPECT_TRUE(copy_tree(e.path(), apps.path() / e.path().filename()));
  }
  // Back to 1.1.0 in its first minute, nothing else beside the AppDir.
  void reset() const { restore(saved.path()); }

  // What a stop left, whatever the installation's tag: the same state is followed up once.
  std::string state() const {
    std::string key;
    auto trees_in = [&](const fs::path& folder, const std::function<std::string(const std::string&)>& name_of) {
      for (const auto& name : testkit::folder_names(folder)) {
        if (name == "update.log" || name == "update.lock") continue;
        key += name_of(name) + ":";
        if (name.starts_with("install.json")) {
          auto txn = decode_txn(testkit::read_file(folder / name));
          key += txn ? fmt::format("{} {} {} {}", txn->label(), txn_mode_name(txn->mode), txn_step_name(txn->step),
                                   txn->starts)
                     : "?";
        }
        for (const auto& line : tree_of(folder / name)) key += line + ";";
        key += "\n";
      }
    };
    trees_in(dir(), [](const std::string& name) { return name; });
    trees_in(apps.path(), [&](const std::string& name) { return name == app.filename() ? "app" : "beside"; });
    return key;
  }
};

// What one walk round saw; the last stable version is 1.0.0 until 1.2.0, in place and
// checked, drops it.
struct Round {
  MinuteWorld& w;
  std::string where;
  std::string last_stable = "1.0.0";
  std::vector<std::string> faults;

  void check(std::string_view moment) {
    auto note = [&](std::string what) { faults.push_back(fmt::format("{} {}: {}", where, moment, what)); };
    // A whole release of that version, and not an empty tree for a version never built.
    auto holds = [&](const fs::path& path, const std::string& version) {
      auto release = w.trees.find(version);
      return release != w.trees.end() && tree_of(path) == release->second;
    };
    auto in_place = tree_of(w.app);
    bool whole = false;
    for (const auto& [version, tree] : w.trees) whole = whole || in_place == tree;
    if (!whole)
      note(fs::exists(w.app / "usr/bin/orvelle") ? "broken launcher at the AppDir path"
                                                 : "no usr/bin/orvelle at the AppDir path");
    auto journal = read_txn(w.dir());
    auto previous = decode_txn(testkit::read_file(w.dir() / kPreviousJournalName));
    if (journal && journal->from == "1.1.0" && journal->to == "1.2.0" && journal->step == TxnStep::awaiting_stable)
      last_stable = "1.1.0";
    bool kept = holds(w.app, last_stable);
    if (journal && journal->step >= TxnStep::backed_up) {
      bool paired = holds(w.dir() / "backup/Orvelle.AppDir", journal->from);
      if (!paired) note(fmt::format("journal {} at {} without a whole backup", journal->label(), txn_step_name(journal->step)));
      kept = kept || (paired && journal->from == last_stable);
    }
    if (previous) {
      // Its backup waits under the previous backup's name once the new one is made.
      auto paired_backup = w.dir() / (fs::exists(w.dir() / kPreviousBackupName) ? kPreviousBackupName : "backup") /
                           "Orvelle.AppDir";
      bool paired = holds(paired_backup, previous->from);
      if (!paired) note(fmt::format("previous journal {} without a whole backup", previous->label()));
      kept = kept || (paired && previous->from == last_stable);
    }
    if (!kept) note(fmt::format("last stable version {} lost", last_stable));
  }

  // Two starts of the launcher in place and an installation that fails at extraction.
  void follow_up() {
    check("after the stops");
    for (int n = 1; n <= 2; ++n) {
      w.start(w.in_place().empty() ? "1.1.0" : w.in_place());
      check(fmt::format("after start {}", n));
    }
    run_stopped([&] { (void)w.install("1.2.0"); }, 0, "extract");
    check("after a failed installation");
  }
};

struct Chain {
  const char* name;
  const char* fail;  // the operation that fails, none for an installation that goes through
};

// The installation of `chain` stopped after each of its operations from the failure on,
// then the next start stopped after each of its own: every round followed up and checked.
// Answers the faults seen, one line per round and moment.
std::vector<std::string> walk(const Chain& chain, int* rounds) {
  MinuteWorld w;
  std::vector<std::string> faults;
  auto installation = [&] { (void)w.install("1.2.0"); };
  int first = 1;
  if (*chain.fail) {
    // Up to the failure, the stops are the plain installation's.
    int at = 0;
    int n = 0;
    set_fault_hook([&](std::string_view point) -> std::error_code {
      if (!is_question(point)) ++n;
      if (point == chain.fail && at == 0) at = n;
      return {};
    });
    installation();
    set_fault_hook({});
    EXPECT_GT(at, 0) << chain.name;
    first = at + 1;
  }
  testkit::TempDir stopped;
  std::set<std::string> seen;
  for (int kill = first;; ++kill) {
    w.reset();
    if (run_stopped(installation, kill, chain.fail) < kill) break;
    if (!seen.insert(w.state()).second) continue;
    w.save(stopped.path());
    for (int start_kill = 0;; ++start_kill) {
      Round round{w, fmt::format("{}, stopped after operation {}", chain.name, kill)};
      if (start_kill > 0) {
        w.restore(stopped.path());
        round.where += fmt::format(", the next start stopped after operation {}", start_kill);
        auto running = w.in_place().empty() ? std::string("1.1.0") : w.in_place();
        if (run_stopped([&] { w.start(running); }, start_kill) < start_kill) break;
        if (!seen.insert(w.state()).second) continue;
      }
      ++*rounds;
      round.follow_up();
      faults.insert(faults.end(), round.faults.begin(), round.faults.end());
    }
  }
  return faults;
}

void expect_every_stop_keeps_the_last_stable_version(const Chain& chain) {
  int rounds = 0;
  auto faults = walk(chain, &rounds);
  EXPECT_GT(rounds, 1);
  std::string listed;
  for (const auto& fault : faults) listed += fault + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults in " << rounds << " rounds:\n" << listed;
}

TEST(FirstMinuteKillWalk, InstallationThatGoesThrough) {
  expect_every_stop_keeps_the_last_stable_version({"installation", ""});
}
TEST(FirstMinuteKillWalk, InstallationUndoneBeforeTheExchange) {
  expect_every_stop_keeps_the_last_stable_version({"installation failing before the exchange", "flush.new"});
}
TEST(FirstMinuteKillWalk, InstallationRestoredAfterTheExchange) {
  expect_every_stop_keeps_the_last_stable_version({"installation failing after the exchange", "swap"});
}
TEST(FirstMinuteKillWalk, InstallationUndoneAtExtraction) {
  expect_every_stop_keeps_the_last_stable_version({"installation failing at extraction", "extract"});
}

// An earlier launcher exchanged its fresh backup with the older one and only then moved
// the older one to the previous backup's name. Killed in between, while 1.1.0 installed
// 1.2.0 in its first minute, it left the last stable version under the name of a discarded
// copy, the previous journal naming it. The next start or installation keeps it when it is
// the signed release that journal replaced, and removes anything else there as before.
// Found by an installation, the journal of the version in place comes back and stays,
// as it does after this launcher's own stop once its fresh backup is placed.
TEST(FirstMinuteKillWalk, EarlierLauncherKilledBetweenItsBackupsExchangeAndRename) {
  struct Case {
    const char* name;
    std::string_view older_under;  // where the older backup waits
    const char* release;           // the release waiting there
    bool altered;                  // one of its files changed since
    bool by_installation;          // found by an installation that fails, not by a start
    bool kept;
  };
  const Case cases[] = {
      {"the older backup exchanged, found by a start", kFreshBackupName, "1.0.0", false, false, true},
      {"the older backup exchanged, found by an installation", kFreshBackupName, "1.0.0", false, true, true},
      {"the older backup exchanged and altered", kFreshBackupName, "1.0.0", true, false, false},
      {"another signed release exchanged", kFreshBackupName, "1.1.0", false, false, false},
      {"this launcher's stop, found by an installation", kPreviousBackupName, "1.0.0", false, true, true},
  };
  for (const auto& c : cases) {
    MinuteWorld w;
    auto dir = w.dir();
    fs::rename(dir / "install.json", dir / kPreviousJournalName);
    auto txn = *decode_txn(testkit::read_file(dir / kPreviousJournalName));
    txn.from = "1.1.0";
    txn.to = "1.2.0";
    txn.step = TxnStep::checked;
    txn.starts = 0;
    set_installation_paths(txn, w.app, dir, "1700000000000-4242", true);
    ASSERT_TRUE(write_txn(dir, txn)) << c.name;
    auto waiting = dir / c.older_under / "Orvelle.AppDir";
    fs::rename(dir / "backup", waiting.parent_path());
    ASSERT_TRUE(copy_tree(w.app, dir / "backup/Orvelle.AppDir")) << c.name;
    if (std::string_view(c.release) != "1.0.0") {
      fs::remove_all(waiting);
      ASSERT_TRUE(copy_tree(w.app, waiting)) << c.name;
    }
    if (c.altered) testkit::write_file(waiting / "usr/bin/orvelle", "#!/bin/sh\nexit 1\n");

    Round round{w, c.name};
    if (c.by_installation) run_stopped([&] { (void)w.install("1.2.0"); }, 0, "extract");
    else w.start("1.1.0");
    if (!c.kept) {
      EXPECT_FALSE(fs::exists(dir / kFreshBackupName)) << c.name << w.log();
      EXPECT_FALSE(fs::exists(dir / kPreviousBackupName)) << c.name;
      EXPECT_EQ(tree_of(w.app), w.trees["1.1.0"]) << c.name;
      continue;
    }
    // The stops here: the earlier launcher's, then that start or installation.
    round.follow_up();
    std::string listed;
    for (const auto& fault : round.faults) listed += fault + "\n";
    EXPECT_TRUE(round.faults.empty()) << listed << w.log();
  }
}

}  // namespace first_minute
}  // namespace
}  // namespace orvelle
