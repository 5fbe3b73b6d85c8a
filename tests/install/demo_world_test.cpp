// The fake-world program, as scripts/run starts it, serves a game the launcher can install.
#include <gtest/gtest.h>

#include "core/json_record.hpp"
#include "install/install.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/fake_world_program.hpp"
#include "kit/temp_dir.hpp"

namespace orvelle {
namespace {

using namespace testkit;

// The real program is started on the temporary folder and must be running before its address is
// read, because everything below is built on base_url().
TEST(DemoWorld, ServesAnInstallableGame) {
  TempDir folder;
  FakeWorldProgram world(folder.path());
  ASSERT_TRUE(world.running());
  std::string base = world.base_url();
  // The addresses scripts/run gives the launcher.
  ::setenv("ORVELLE_TEST_CA_FILE", world.ca_file().c_str(), 1);
  // The three metadata services share the bare base address, while assets get their own /assets
  // prefix just after. All of it is set before the client is built and the install runs.
  for (const char* variable : {"ORVELLE_TEST_MOJANG_MANIFEST_URL", "ORVELLE_TEST_MOJANG_META_URL", "ORVELLE_TEST_FABRIC_META_URL"})
    ::setenv(variable, base.c_str(), 1);
  ::setenv("ORVELLE_TEST_ASSETS_URL", (base + "/assets").c_str(), 1);

  // The sample goes through JSON text and back, so the install works from a parsed modpack. The
  // result is dereferenced unchecked: the sample has to be valid.
  Modpack modpack = *parse_modpack(write_json_compact(sample_beta_modpack()));
  Settings settings;
  ProgressReporter reporter([](const ProgressPayload&) {});
  HttpClient client = build_http_client();
  auto installed = ensure_installed({folder.path() / "game", settings, modpack, base, "jeton-de-demo"}, client, reporter);
  ASSERT_TRUE(installed) << installed.error().message;
  for (const auto& mod : modpack.mods) EXPECT_TRUE(std::filesystem::exists(folder.path() / "game/instance/mods" / mod.file));
  // std::system gives 0 only if the shell could run the command and it exited with 0. The single
  // quotes keep a path with spaces in one piece.
  EXPECT_EQ(std::system(("'" + installed->java_executable.string() + "' -version 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace orvelle
