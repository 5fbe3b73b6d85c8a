// The fake-world program, as scripts/run starts it, serves a game the launcher can install.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "core/json_record.hpp"
#include "install/install.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/temp_dir.hpp"

extern char** environ;

namespace orvelle {
namespace {

using namespace testkit;
using namespace std::chrono_literals;

TEST(DemoWorld, ServesAnInstallableGame) {
  TempDir folder;
  std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fake-world").string();
  std::string port_file = (folder.path() / "port").string();
  std::string ca_file = (folder.path() / "ca.pem").string();
  std::vector<std::string> args = {program, "--port-file", port_file, "--ca-file", ca_file};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};
  std::string port;
  for (int i = 0; i < 600 && port.empty(); ++i) {
    port = read_file(port_file);
    if (port.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(port.empty());
  std::string base = "https://127.0.0.1:" + port.substr(0, port.find('\n'));
  // The addresses scripts/run gives the launcher.
  ::setenv("ORVELLE_TEST_CA_FILE", ca_file.c_str(), 1);
  for (const char* variable : {"ORVELLE_TEST_MOJANG_MANIFEST_URL", "ORVELLE_TEST_MOJANG_META_URL", "ORVELLE_TEST_FABRIC_META_URL"})
    ::setenv(variable, base.c_str(), 1);
  ::setenv("ORVELLE_TEST_ASSETS_URL", (base + "/assets").c_str(), 1);

  Modpack modpack = *parse_modpack(write_json_compact(sample_beta_modpack()));
  Settings settings;
  ProgressReporter reporter([](const ProgressPayload&) {});
  HttpClient client = build_http_client();
  auto installed = ensure_installed({folder.path() / "game", settings, modpack, base, "jeton-de-demo"}, client, reporter);
  ASSERT_TRUE(installed) << installed.error().message;
  for (const auto& mod : modpack.mods) EXPECT_TRUE(std::filesystem::exists(folder.path() / "game/instance/mods" / mod.file));
  EXPECT_EQ(std::system(("'" + installed->java_executable.string() + "' -version 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace orvelle
