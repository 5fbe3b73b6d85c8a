// What the self-update needs from the process around it: the running version and
// executable, the restart, the administrator runner, the update key and the stable delay.
// Tests hand their own through AppContext::updater.
#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvelle {

struct AppContext;

// Runs a shell script with administrator rights; the error is the failure text.
using AdminRunner = std::function<std::expected<void, std::string>(const std::string& script)>;

struct UpdaterEnvironment {
  std::string running_version;
  std::optional<std::filesystem::path> executable;  // none: it could not be obtained
  // Returns only on failure, with why; a test stub answers none and the command answers null.
  std::function<std::optional<std::string>()> restart;
  AdminRunner admin_runner;
  std::string public_key;  // minisign, as the build setting holds it
  // Whether this process runs the launcher of the AppDir at a path (the same executable
  // file), not a copy of it nor the one it replaced.
  std::function<bool(const std::filesystem::path& app)> runs_from;
  std::chrono::milliseconds stable_delay{60'000};
  // The text in "{} s de fonctionnement stable"; stays 60 when a test shortens the delay.
  unsigned stable_seconds_shown = 60;
};

// The process's own: /proc/self/exe as captured at start, exec restart, pkexec, the
// built-in version and key (a test-hooks build may shorten the delay and read the
// version from a "test-version" file at the root of the AppDir it runs from).
UpdaterEnvironment process_updater_environment();

const UpdaterEnvironment& updater_environment(AppContext& context);

// Whether this process, started from `executable` inside an AppDir, runs the file at the
// same place in the AppDir at `app` (by device and inode: a copy is another launcher).
bool runs_launcher_of(const std::filesystem::path& executable, const std::filesystem::path& app);

}  // namespace orvelle
