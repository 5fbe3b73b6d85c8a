/*
 * Answers what the self-update needs to know of its process, and whether that process runs a given
 * AppDir. updater_environment returns the context's own environment or a shared one built by
 * process_updater_environment, whose runs_from hands the recorded executable to runs_launcher_of.
 */
#include "updater/updater_environment.hpp"

#include <sys/stat.h>

#include <fstream>

#include "build_settings.generated.hpp"
#include "core/app_context.hpp"
#include "core/build_settings.hpp"
#include "platform/restart.hpp"
#include "updater/replacement.hpp"
#include "updater/update_check.hpp"

namespace orvelle {
namespace {

std::string running_version([[maybe_unused]] const std::optional<std::filesystem::path>& executable) {
#ifdef ORVELLE_TEST_HOOKS
  // End-to-end runs install one test build as two versions of an AppDir.
  if (executable) {
    if (auto bundle = app_bundle_path(*executable)) {
      std::ifstream in(*bundle / "test-version");
      std::string line;
      // A missing file, or one whose first line is empty, falls through to the built-in version.
      if (in && std::getline(in, line) && !line.empty()) return line;
    }
  }
#endif
  return generated::kVersion;
}

}  // namespace

UpdaterEnvironment process_updater_environment() {
  UpdaterEnvironment environment;
  const auto& target = restart_target();
  if (!target.executable.empty()) environment.executable = target.executable;
  environment.running_version = running_version(environment.executable);
  environment.restart = []() -> std::optional<std::string> { return restart_application(); };
  environment.admin_runner = run_as_admin;
  environment.public_key = settings_of_build::update_public_key();
  // Without an executable runs_from stays empty, and calling an empty std::function throws: test
  // it first.
  if (environment.executable)
    environment.runs_from = [executable = *environment.executable](const std::filesystem::path& app) {
      return runs_launcher_of(executable, app);
    };
  if (auto ms = settings_of_build::test_timer("ORVELLE_TEST_UPDATE_STABLE_DELAY_MS"))
    environment.stable_delay = std::chrono::milliseconds(*ms);
  return environment;
}

bool runs_launcher_of(const std::filesystem::path& executable, const std::filesystem::path& app) {
  // /proc/self/exe is the file this process runs, even once renamed or removed.
  auto bundle = app_bundle_path(executable);
  struct stat running {}, found {};
  if (!bundle || ::stat("/proc/self/exe", &running) != 0) return false;
  // The place inside the bundle is carried over to app: /a/X.AppDir/usr/bin/run with app
  // /b/Y.AppDir looks at /b/Y.AppDir/usr/bin/run.
  if (::stat((app / executable.lexically_relative(*bundle)).c_str(), &found) != 0) return false;
  // Inode numbers are unique only within one device, so both must match.
  return running.st_dev == found.st_dev && running.st_ino == found.st_ino;
}

const UpdaterEnvironment& updater_environment(AppContext& context) {
  // Tested ahead of the static, so a context with its own environment never causes the process's
  // to be built.
  if (context.updater) return *context.updater;
  // Built once, on first use: the restart target is recorded before any command runs.
  static const UpdaterEnvironment process = process_updater_environment();
  return process;
}

}  // namespace orvelle
