// A new version installed but not yet confirmed by a stable run: what a start costs.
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

using testkit::UpdaterWorld;
namespace fs = std::filesystem;

std::vector<std::string> tree_now(const fs::path& path) {
  auto m = tree_manifest(path);
  return m ? *m : std::vector<std::string>{};
}

// 1.0.0 installed `offered` and restarted into what it unpacked, which has not run yet.
void update_to(UpdaterWorld& w, const testkit::UpdateOffer& offer) {
  w.updates.offer(offer);
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  ASSERT_EQ(read_txn(w.dir())->step, TxnStep::awaiting_stable);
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
  alignas(inotify_event) char buffer[64 * 1024];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->len > 0 && !(event->mask & IN_ISDIR)) opened.push_back((folders[event->wd] / event->name).string());
    }
  ::close(fd);
  return opened;
}

// The start after an update counts itself without reading the AppDir's files; the
// confirmation checks them before it drops the backup, and keeps it when they fail.
TEST(Unconfirmed, StartReadsNoFileOfTheBundleAndTheConfirmationChecksIt) {
  UpdaterWorld w;
  auto old_tree = tree_now(w.app);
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
  EXPECT_EQ(tree_now(w.dir() / "backup/Orvelle.AppDir"), old_tree);
  ASSERT_TRUE(read_txn(w.dir()));
  EXPECT_EQ(read_txn(w.dir())->step, TxnStep::awaiting_stable);
  EXPECT_EQ(w.update_log().find("confirmée stable"), std::string::npos);
}

}  // namespace
}  // namespace orvelle
