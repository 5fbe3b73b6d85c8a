#pragma once
#include "core/encoding.hpp"
// Shared by the self-update tests: a fake world with the update service, a headless app
// whose running AppDir 1.0.0 sits in a temporary folder, and the update key.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "kit/fake_updates.hpp"
#include "kit/fake_world.hpp"
#include "kit/headless_app.hpp"
#include "kit/temp_dir.hpp"
#include <gtest/gtest.h>

#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/fault_points.hpp"
#include "updater/recovery.hpp"
#include "updater/replacement.hpp"
#include "updater/update_log.hpp"
#include "updater/updater_environment.hpp"

namespace orvelle::testkit {

// One event a watch saw, with its name when it has one.
struct WatchEvent {
  int watch;
  std::uint32_t mask;
  std::string name;
};

// The events waiting on an inotify descriptor opened non-blocking.
inline std::vector<WatchEvent> pending_events(int fd) {
  std::vector<WatchEvent> events;
  alignas(inotify_event) char buffer[64 * 1024];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      events.push_back({event->wd, event->mask, event->len > 0 ? std::string(event->name) : std::string()});
    }
  return events;
}

// The tree's listing (paths, kinds, sizes, modes), empty when it cannot be read.
inline std::vector<std::string> tree_of(const std::filesystem::path& path) {
  auto m = tree_manifest(path);
  return m ? *m : std::vector<std::string>{};
}

// The player of the administrator tests: another uid than root's.
inline constexpr uid_t kPlayer = 4242;

// Every entry root's, with no group or other write and no set-id bit.
inline void expect_roots(const std::filesystem::path& root, const std::string& where) {
  struct stat top {};
  ASSERT_EQ(::lstat(root.c_str(), &top), 0) << where << root;
  ASSERT_TRUE(S_ISDIR(top.st_mode)) << where << root;
  std::vector<std::filesystem::path> all{root};
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) all.push_back(e.path());
  for (const auto& path : all) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << where << path;
    EXPECT_EQ(st.st_gid, 0u) << where << path;
    if (!S_ISLNK(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 06022, 0u) << where << path;
      // No ACL entry gives anyone more than the mode says.
      for (const char* acl : {"system.posix_acl_access", "system.posix_acl_default"})
        EXPECT_LT(::lgetxattr(path.c_str(), acl, nullptr, 0), 0) << where << path << ": " << acl;
    }
  }
}

// In the administrator mode the folder holding the AppDir is root's: the player's own
// moves there fail.
inline std::error_code player_cannot_move(std::string_view point) {
  if (point == "swap.refuse" || point == "rename.refuse") return {EACCES, std::system_category()};
  return {};
}

template <typename F>
auto as_player_in_admin_mode(F&& run) {
  set_fault_hook(player_cannot_move);
  auto result = run();
  set_fault_hook({});
  return result;
}

// The by-hand commands of the last such line in update.log, with every physical line of
// it (a path may hold a line feed): up to the next dated line.
inline std::string by_hand_commands(const std::string& log) {
  constexpr std::string_view kRun = "fermez le launcher puis lancez : ";
  auto at = log.rfind(kRun);
  if (at == std::string::npos) return {};
  auto rest = log.substr(at + kRun.size());
  std::smatch next;
  if (std::regex_search(rest, next, std::regex(R"(\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  )")))
    return rest.substr(0, next.position(0));
  return rest.ends_with('\n') ? rest.substr(0, rest.size() - 1) : rest;
}

// Runs them with sh as the player would, `pkexec` being a stand-in that runs its command
// as is (the tests run as root).
inline int run_by_hand(const std::string& commands) {
  TempDir bin;
  write_file(bin.path() / "pkexec", "#!/bin/sh\nexec \"$@\"\n");
  std::filesystem::permissions(bin.path() / "pkexec", std::filesystem::perms(0755));
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  return std::system(("PATH=" + shell_quote(bin.path()) + ":" + path + " /bin/sh -c " + shell_quote(commands)).c_str());
}

struct UpdaterWorld {
  FakeWorld world;
  FakeUpdates updates{world};
  MinisignSigner signer;
  TempDir apps;
  std::filesystem::path app = apps.path() / "Orvelle.AppDir";
  std::unique_ptr<HeadlessApp> headless;
  UpdaterEnvironment environment;
  int restarts = 0;
  std::vector<std::string> admin_scripts;

  UpdaterWorld() {
    world.export_environment();
    make_appdir(app, "1.0.0", signer);
    headless = std::make_unique<HeadlessApp>(test_auth_config(world.base_url()));
    environment.running_version = "1.0.0";
    environment.executable = app / "usr/bin/orvelle";
    environment.restart = [this]() -> std::optional<std::string> {
      ++restarts;
      return std::nullopt;
    };
    // The administrator runner's stand-in runs the script as it is, under a umask of its own
    // as pkexec's environment is.
    environment.admin_runner = [this](const std::string& script) -> std::expected<void, std::string> {
      admin_scripts.push_back(script);
      if (std::system(("umask 077; /bin/sh -c " + shell_quote(script) + " 2>/dev/null").c_str()) == 0) return {};
      return std::unexpected(std::string("script en échec"));
    };
    environment.public_key = signer.public_key_setting();
    headless->context().updater = &environment;
  }

  std::filesystem::path dir() const { return headless->data_dir() / "updater"; }

  UpdateOffer offer(const std::string& version) {
    TempDir build;
    auto next = build.path() / "Orvelle.AppDir";
    make_appdir(next, version, signer, "#!/bin/sh\necho " + version + "\n");
    std::string archive = pack_tar_gz(next);
    UpdateOffer o{version, "Notes " + version, archive, base64_encode(signer.sign(archive))};
    updates.offer(o);
    return o;
  }

  std::string update_log() const { return read_file(dir() / "update.log"); }
};

// The version an AppDir holds, from its test-version file.
inline std::string version_at(const std::filesystem::path& app) {
  auto text = read_file(app / "test-version");
  return text.substr(0, text.find('\n'));
}

// The process runs the launcher at a path when that AppDir holds the running version.
inline void runs_what_is_in_place(UpdaterWorld& w) {
  w.environment.runs_from = [&w](const std::filesystem::path& app) {
    return version_at(app) == w.environment.running_version;
  };
}

// 1.0.0 installed `offered` and restarted into what it unpacked, which has not run yet.
inline void update_to(UpdaterWorld& w, const UpdateOffer& offer) {
  w.updates.offer(offer);
  ASSERT_TRUE(w.headless->call("check_launcher_update").ok);
  auto installed = w.headless->call("install_launcher_update");
  ASSERT_TRUE(installed.ok) << installed.value.dump() << w.update_log();
  ASSERT_EQ(read_txn(w.dir())->step, TxnStep::awaiting_stable);
}

// The minute a start of `running` would schedule for the journal on disk: for the tests of
// what the confirmation leaves alone whatever minute asks.
inline StableMinute minute_for_journal(const std::filesystem::path& dir, const std::string& running) {
  auto txn = read_txn(dir);
  return txn ? StableMinute{txn->from, txn->to, txn->startedAt, running} : StableMinute{};
}

// 1.0.0 updated to 1.1.0, which now runs its first minute from its AppDir and installs
// 1.2.0 with `next` and `context`.
struct FirstMinute {
  std::vector<std::string> old_tree;
  std::vector<std::string> running_tree;
  UpdateOffer next;
  InstallContext context;
};

inline FirstMinute first_minute(UpdaterWorld& w) {
  runs_what_is_in_place(w);
  FirstMinute f;
  f.old_tree = tree_of(w.app);
  update_to(w, w.offer("1.1.0"));
  f.running_tree = tree_of(w.app);
  w.environment.running_version = "1.1.0";
  EXPECT_TRUE(recover_at_start({w.dir(), "1.1.0", 5, 60, w.environment.public_key}).confirm);
  f.next = w.offer("1.2.0");
  f.context = InstallContext{
      .updater_dir = w.dir(), .app = w.app, .from = "1.1.0", .to = "1.2.0",
      .log = [&w](std::string_view line) { append_updater_log_line(w.dir(), line); },
      .verify = [&w](const std::filesystem::path& p) { return verify_bundle(p, w.environment.public_key); },
      .admin = w.environment.admin_runner, .public_key = w.environment.public_key,
      .runs_from = w.environment.runs_from};
  return f;
}

}  // namespace orvelle::testkit
