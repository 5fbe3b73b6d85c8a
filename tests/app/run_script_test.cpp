// scripts/run picks the release build only when both MICROSOFT_CLIENT_ID and ORVELLE_API_URL
// are given, as the README says; with one alone it names the missing one and builds nothing.
#include <gtest/gtest.h>

#include "kit/process.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle::testkit;

namespace {

namespace fs = std::filesystem;

const std::string kClientAlone =
    "run: MICROSOFT_CLIENT_ID is set but ORVELLE_API_URL is missing: set both for the release build (README.md, "
    "Configuration), or neither for the demo.\n";
const std::string kApiAlone =
    "run: ORVELLE_API_URL is set but MICROSOFT_CLIENT_ID is missing: set both for the release build (README.md, "
    "Configuration), or neither for the demo.\n";

}  // namespace

TEST(RunScript, OneSettingAloneNamesTheMissingOne) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string dotenv;
    std::string err;
  } cases[] = {
      {"client id in the environment", {{"MICROSOFT_CLIENT_ID", "abc"}}, "", kClientAlone},
      {"API in the environment", {{"ORVELLE_API_URL", "https://api.example"}}, "", kApiAlone},
      {"client id in .env", {}, "MICROSOFT_CLIENT_ID=abc\n", kClientAlone},
      {"API in .env, the client id blank", {}, "export ORVELLE_API_URL=https://api.example\nMICROSOFT_CLIENT_ID=\n", kApiAlone},
      {"client id in the environment, the API commented out in .env", {{"MICROSOFT_CLIENT_ID", "abc"}},
       "# ORVELLE_API_URL=https://api.example\n", kClientAlone},
  };
  for (const auto& c : cases) {
    // A copy of the script in a tree of its own: it would build from there, but stops first.
    TempDir tree;
    fs::create_directories(tree.path() / "scripts");
    fs::copy_file(fs::path(__FILE__).parent_path() / "../../scripts/run", tree.path() / "scripts/run");
    if (!c.dotenv.empty()) write_file(tree.path() / ".env", c.dotenv);
    auto env = c.env;
    env["PATH"] = "/usr/bin:/bin";
    env["DISPLAY"] = ":99";
    auto run = run_program("/bin/bash", {(tree.path() / "scripts/run").string()}, env, tree.path());
    EXPECT_EQ(run.exit_status, 1) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_FALSE(fs::exists(tree.path() / "build")) << c.name;
  }
}
