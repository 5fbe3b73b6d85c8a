// What the self-update relies on after a power cut: the files it is about to put in place
// are on the disk before the exchange.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "updater/archive_checks.hpp"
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
    w.environment.admin_runner = [&](const std::string& script) {
      note("admin script");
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
      // The administrator's move may be a copy between file systems: flushed before "swapped".
      auto placed = at("flush.placed");
      ASSERT_NE(placed, seen.end());
      EXPECT_GT(placed, exchanged);
      EXPECT_EQ(placed->journal, TxnStep::swapping);
      EXPECT_EQ(placed->in_place, "1.1.0\n");
    }
  }
}

}  // namespace
}  // namespace orvelle
