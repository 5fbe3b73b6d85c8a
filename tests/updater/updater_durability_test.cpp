// What the self-update relies on after a power cut: the files it is about to put in place
// are on the disk before the exchange, and the confirmation forgets the journal before the
// backup it guards.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "updater/archive_checks.hpp"
#include "updater/backup_rotation.hpp"
#include "updater/disk_flush.hpp"
#include "updater/fault_points.hpp"
#include "updater/installation.hpp"
#include "updater/recovery.hpp"
#include "updater_fixture.hpp"

namespace orvelle {
namespace {

using testkit::UpdaterWorld;
namespace fs = std::filesystem;

// One event of the installation, in the order it happened.
struct Seen {
  std::string what;
  std::optional<TxnStep> journal;  // the journal's step at that moment
  std::string in_place;            // test-version of the AppDir at that moment
};

TEST(UpdateDurability, NewBundleIsFlushedToDiskBeforeTheExchange) {
  for (bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "administrator mode" : "plain mode");
    UpdaterWorld w;
    w.offer("1.1.0");
    ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
    std::vector<Seen> seen;
    auto note = [&](std::string what) {
      auto txn = read_txn(w.dir());
      seen.push_back({std::move(what), txn ? std::optional(txn->step) : std::nullopt,
                      testkit::read_file(w.app / "test-version")});
    };
    auto runner = w.environment.admin_runner;
    std::string admin_script;
    w.environment.admin_runner = [&](const std::string& script) {
      note("admin script");
      admin_script = script;
      return runner(script);
    };
    set_fault_hook([&](std::string_view point) -> std::error_code {
      note(std::string(point));
      if (admin && point == "probe") return {EACCES, std::system_category()};
      return {};
    });
    auto installed = w.headless->call("install_launcher_update");
    set_fault_hook({});
    ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
    EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.1.0\n");

    auto at = [&](std::string_view what) {
      return std::ranges::find_if(seen, [&](const Seen& s) { return s.what == what; });
    };
    auto flushed = at("flush.new");
    auto exchanged = at(admin ? "admin script" : "swap.refuse");
    ASSERT_NE(exchanged, seen.end());
    ASSERT_NE(flushed, seen.end()) << "the new AppDir is never flushed to disk";
    EXPECT_LT(flushed, exchanged) << "the new AppDir is flushed only after the exchange";
    // Flushed before the journal says the exchange may have begun, with the old one in place.
    EXPECT_EQ(flushed->journal, TxnStep::backed_up);
    EXPECT_EQ(flushed->in_place, "1.0.0\n");
    // The backup: one flush of the whole copy, before the journal counts on it.
    EXPECT_EQ(std::ranges::count_if(seen, [](const Seen& s) { return s.what == "copy.flush"; }), 1);
    EXPECT_EQ(at("copy.flush")->journal, TxnStep::checked);
    if (admin) {
      // What goes in place there is root's own copy, made inside the script: on the disk
      // before it is moved in.
      auto synced = admin_script.find("/bin/sync -f ");
      ASSERT_NE(synced, std::string::npos) << admin_script;
      EXPECT_LT(synced, admin_script.find("/bin/mv -T ")) << admin_script;
      // The administrator's move may be a copy between file systems: flushed before "swapped".
      auto placed = at("flush.placed");
      ASSERT_NE(placed, seen.end());
      EXPECT_GT(placed, exchanged);
      EXPECT_EQ(placed->journal, TxnStep::swapping);
      EXPECT_EQ(placed->in_place, "1.1.0\n");
    }
  }
}

// Each move at the AppDir path and in the updater folder is on the disk before the next
// step relies on it: the AppDir may sit on another file system than the updater folder (or
// on btrfs), where the journal's flush carries nothing of the exchange. 1.1.0, in its
// first minute, installs 1.2.0, which goes through or fails its check after the exchange,
// by an exchange or by two moves; then 1.2.0 runs its minute.
TEST(UpdateDurability, EveryMoveIsFlushedBeforeTheNextStep) {
  struct Case {
    const char* name;
    bool two_moves;       // the exchange refused, as on a volume without it
    bool fails_in_place;  // the new version fails its check once exchanged
  };
  const Case cases[] = {
      {"exchange", false, false},
      {"exchange, then restore", false, true},
      {"two moves", true, false},
      {"two moves, then restore", true, true},
  };
  // The point each move passes once made, and the folder it changes.
  enum class In { app_folder, updater };
  const std::map<std::string, In> moves = {
      {"swap", In::app_folder},           {"rename.old", In::app_folder},
      {"rename.new", In::app_folder},     {"restore.aside", In::app_folder},
      {"restore.back", In::app_folder},   {"journal.rename", In::updater},
      {"journal.delete", In::updater},    {"journal.previous", In::updater},
      {"backup.aside", In::updater},      {"backup.place", In::updater},
      {"previous.journal.drop", In::updater}, {"previous.journal.back", In::updater},
      {"previous.backup.back", In::updater},  {"backup.discard", In::updater},
  };
  std::set<std::string> seen_moves;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterWorld w;
    auto minute = testkit::first_minute(w);
    std::vector<std::string> points;
    bool flushed_new = false;
    bool spoiled = false;
    set_fault_hook([&](std::string_view point) -> std::error_code {
      points.emplace_back(point);
      if (point == "flush.new") flushed_new = true;
      if (c.fails_in_place && flushed_new && !spoiled && (point == "swap" || point == "rename.new")) {
        testkit::write_file(w.app / "intrus", "x");
        spoiled = true;
      }
      if (c.two_moves && point == "swap.refuse") return {EINVAL, std::system_category()};
      return {};
    });
    auto installed = journaled_install(minute.context, minute.next.archive);
    set_fault_hook({});
    ASSERT_EQ(installed.has_value(), !c.fails_in_place) << w.update_log();
    if (installed) {
      w.environment.running_version = "1.2.0";
      auto stable = recover_at_start({w.dir(), "1.2.0", 6, 60, w.environment.public_key}).confirm;
      ASSERT_TRUE(stable);
      set_fault_hook([&](std::string_view point) -> std::error_code {
        points.emplace_back(point);
        return {};
      });
      confirm_stable(w.dir(), w.environment.public_key, *stable);
      set_fault_hook({});
      ASSERT_FALSE(read_txn(w.dir())) << w.update_log();
    }
    // The flushes a move made are reported between it and its point.
    const fs::path folders[] = {w.app.parent_path(), w.dir()};
    for (std::size_t at = 0; at < points.size(); ++at) {
      auto move = moves.find(points[at]);
      if (move == moves.end()) continue;
      seen_moves.insert(move->first);
      auto wanted = flushed_point(folders[static_cast<int>(move->second)]);
      bool flushed = false;
      for (std::size_t before = at; before-- > 0 && points[before].starts_with(flushed_point(""));)
        flushed = flushed || points[before] == wanted;
      EXPECT_TRUE(flushed) << move->first << " (point " << at << ") made without \"" << wanted
                           << "\" before its next step";
    }
  }
  // Every kind of move was seen, so none is missed above.
  for (const auto& [point, in] : moves) EXPECT_TRUE(seen_moves.contains(point)) << point << " never made";
}

// The names removed directly in `folder` while `run` runs, in order.
std::vector<std::string> removed_in(const fs::path& folder, const std::function<void()>& run) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(fd, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
  run();
  std::vector<std::string> names;
  for (auto& event : testkit::pending_events(fd))
    if (!event.name.empty()) names.push_back(std::move(event.name));
  ::close(fd);
  return names;
}

TEST(UpdateDurability, ConfirmationForgetsTheJournalBeforeTheBackup) {
  UpdaterWorld w;
  w.offer("1.1.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  ASSERT_TRUE(w.headless->call("install_launcher_update").ok) << w.update_log();
  w.environment.running_version = "1.1.0";
  auto minute = recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key}).confirm;
  ASSERT_TRUE(minute);
  auto removed = removed_in(w.dir(), [&] { confirm_stable(w.dir(), w.environment.public_key, *minute); });
  auto journal = std::ranges::find(removed, "install.json");
  auto backup = std::ranges::find(removed, "backup");
  ASSERT_NE(journal, removed.end());
  ASSERT_NE(backup, removed.end());
  EXPECT_LT(journal, backup) << "the backup goes while its journal may still ask for it";
}

// What a stop between the two leaves: a backup without its journal. Nothing asks for it,
// and the next installation replaces it with its own.
TEST(UpdateDurability, BackupWithoutItsJournalGoesAtTheNextInstallation) {
  UpdaterWorld w;
  w.offer("1.1.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  ASSERT_TRUE(w.headless->call("install_launcher_update").ok) << w.update_log();
  ASSERT_TRUE(fs::remove(w.dir() / "install.json"));
  w.environment.running_version = "1.1.0";
  auto outcome = recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key});
  EXPECT_FALSE(outcome.confirm);
  EXPECT_FALSE(outcome.failed);
  auto running = tree_manifest(w.app);
  w.offer("1.2.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.2.0\n");
  EXPECT_EQ(tree_manifest(w.dir() / "backup/Orvelle.AppDir"), running);
  EXPECT_EQ(testkit::folder_names(w.dir() / "backup"), std::vector<std::string>{"Orvelle.AppDir"});
}

// The old version is later recognised by being equal to its backup, content included: a copy
// that differs only inside a file of the same size is no backup.
TEST(UpdateDurability, BackupThatDiffersInContentIsRefused) {
  UpdaterWorld w;
  w.offer("1.1.0");
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  set_fault_hook([&](std::string_view point) -> std::error_code {
    if (point == "copy.flush") testkit::write_file(w.dir() / kFreshBackupName / "Orvelle.AppDir/test-version", "1.0.9\n");
    return {};
  });
  auto installed = w.headless->call("install_launcher_update");
  set_fault_hook({});
  EXPECT_FALSE(installed.ok) << w.update_log();
  EXPECT_NE(w.update_log().find("sauvegarde incomplète"), std::string::npos) << w.update_log();
  EXPECT_EQ(testkit::read_file(w.app / "test-version"), "1.0.0\n");
  EXPECT_FALSE(read_txn(w.dir()));
}

}  // namespace
}  // namespace orvelle
