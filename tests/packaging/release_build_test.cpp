// The release script on a real release build of the launcher (made by the fixture in this
// build's folder): the version of the archive is the launcher's own.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "build_settings.generated.hpp"
#include "kit/process.hpp"
#include "kit/temp_dir.hpp"
#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/versions.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

const fs::path kSources = ORVELLE_SOURCE_DIR;
const fs::path kRelease = fs::path(ORVELLE_RELEASE_EXE).parent_path();

std::map<std::string, std::string> plain_env(const fs::path& home) {
  return {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", home.string()}};
}

// The project's version with its patch number raised: what a packager types by mistake.
std::string next_patch(const std::string& version) {
  std::smatch parts;
  EXPECT_TRUE(std::regex_match(version, parts, std::regex(R"((\d+\.\d+\.)(\d+))"))) << version;
  return parts[1].str() + std::to_string(std::stoul(parts[2].str()) + 1);
}

TEST(ReleaseBuild, TellsItsVersionWithoutADisplayOrSettings) {
  auto run = testkit::run_program(ORVELLE_RELEASE_EXE, {"--version"}, {}, "/");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, std::string("Orvelle ") + generated::kVersion + "\n");
}

// Another VERSION than the build's is refused before anything is asked or written, and the
// refusal names the build's version and where it is set; the build's own packs an archive
// whose launcher, manifest and signature all say it.
TEST(ReleaseBuild, ScriptRefusesAnotherVersionAndPacksTheBuildsOwn) {
  if (std::system("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign is not installed";
  testkit::TempDir dir;
  auto env = plain_env(dir.path());
  auto made = testkit::run_program("/bin/sh", {"-c", "minisign -G -W -p pub -s sec >/dev/null"}, env, dir.path());
  ASSERT_EQ(made.exit_status, 0) << made.err;
  auto script = kSources / "packaging/release";
  const std::string version = generated::kVersion;
  auto other = next_patch(version);

  auto refused = testkit::run_program(script, {kRelease.string(), other, "sec", "out"}, env, dir.path());
  EXPECT_NE(refused.exit_status, 0);
  EXPECT_NE(refused.err.find("VERSION " + other + " is not the version of " + kRelease.string() +
                             "/orvelle, which is " + version + "."),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("CMakeLists.txt (project(orvelle VERSION x.y.z))"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out"));

  auto packed = testkit::run_program(script, {kRelease.string(), version, "sec", "out"}, env, dir.path());
  ASSERT_EQ(packed.exit_status, 0) << packed.err;
  auto archive = dir.path() / ("out/Orvelle-" + version + "-linux-x86_64.AppDir.tar.gz");
  std::string key = testkit::read_file(dir.path() / "pub");
  auto verified = minisign_verify_text(key, testkit::read_file(fs::path(archive.string() + ".minisig.b64")),
                                       testkit::read_file(archive));
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(*verified, "Orvelle " + version);
  ASSERT_TRUE(extract_archive(archive, dir.path() / "x"));
  auto app = dir.path() / "x/Orvelle.AppDir";
  auto valid = verify_bundle(app, key);
  EXPECT_TRUE(valid) << valid.error();
  EXPECT_EQ(signed_release_version(app, key), version);
  auto told = testkit::run_program(app / "AppRun", {"--version"}, {}, "/");
  EXPECT_EQ(told.out, "Orvelle " + version + "\n") << told.err;
}

// DISTRIBUTION.md's commands of its section "Building a release", as a packager types them:
// the key pair made as written (a password given twice, in a folder outside the sources),
// the build's version read as written, the release script run as written (the password given
// once), and the key as the build setting's own command makes it checks the archive and the
// AppDir as the launcher does. The release build is the fixture's, made with the same options.
TEST(ReleaseBuild, DistributionStepsWorkAsWritten) {
  if (std::system("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign is not installed";
  std::string guide = testkit::read_file(kSources / "packaging/DISTRIBUTION.md");
  auto section = guide.substr(guide.find("## Building a release"));
  section = section.substr(0, section.find("\n## ", 1));
  // Every line of the section's code blocks, continuations joined.
  std::vector<std::string> commands;
  std::istringstream lines(section);
  bool in_block = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("```")) {
      in_block = !in_block;
      continue;
    }
    if (!in_block) continue;
    if (!commands.empty() && commands.back().ends_with("\\")) {
      commands.back().back() = ' ';
      commands.back() += line;
    } else {
      commands.push_back(line);
    }
  }
  auto command = [&](std::string_view start) {
    for (const auto& c : commands)
      if (c.starts_with(start)) return c;
    ADD_FAILURE() << "no command starting with " << start << " in DISTRIBUTION.md";
    return std::string();
  };

  testkit::TempDir dir;
  auto home = dir.path() / "home";
  auto sources = dir.path() / "sources";
  fs::create_directories(home);
  fs::create_directories(sources / "build");
  fs::create_directory_symlink(kSources / "packaging", sources / "packaging");
  fs::create_directory_symlink(kRelease, sources / "build/release");
  auto env = plain_env(home);
  auto run = [&](const std::string& line, const std::string& input) {
    testkit::write_file(dir.path() / "input", input);
    return testkit::run_program("/bin/sh", {"-c", line + " < ../input"}, env, sources);
  };

  auto folder = run(command("mkdir "), "");
  ASSERT_EQ(folder.exit_status, 0) << folder.err;
  auto made = run(command("minisign -G"), " mot de passe \n mot de passe \n");
  ASSERT_EQ(made.exit_status, 0) << made.err;
  auto told = run(command("build/release/orvelle --version"), "");
  EXPECT_EQ(told.out, std::string("Orvelle ") + generated::kVersion + "\n") << told.err;
  std::string release = std::regex_replace(command("packaging/release "), std::regex("VERSION"), generated::kVersion);
  // A wrong password stops the script before it writes anything; minisign's prompts stay quiet.
  auto refused = run(release, "pas le bon\n");
  EXPECT_NE(refused.exit_status, 0);
  EXPECT_FALSE(fs::exists(home / "orvelle-releases"));
  auto packed = run(release, " mot de passe \n");
  ASSERT_EQ(packed.exit_status, 0) << packed.err;
  EXPECT_EQ(packed.err.find("Password:"), std::string::npos) << packed.err;
  // Nothing secret or released lands in the sources.
  for (auto& entry : fs::recursive_directory_iterator(kSources / "packaging"))
    EXPECT_FALSE(entry.path().filename() == "update.key" || entry.path().string().ends_with(".tar.gz")) << entry.path();

  std::smatch setting;
  std::string configure = command("cmake -S");
  ASSERT_TRUE(std::regex_search(configure, setting, std::regex("-DORVELLE_UPDATE_PUBLIC_KEY=\"(\\$\\([^)]*\\))\"")))
      << configure;
  auto key = run("printf %s \"" + setting[1].str() + "\"", "");
  ASSERT_EQ(key.exit_status, 0) << key.err;
  auto archive =
      home / (std::string("orvelle-releases/Orvelle-") + generated::kVersion + "-linux-x86_64.AppDir.tar.gz");
  auto verified = minisign_verify_text(key.out, testkit::read_file(fs::path(archive.string() + ".minisig.b64")),
                                       testkit::read_file(archive));
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(*verified, std::string("Orvelle ") + generated::kVersion);
  ASSERT_TRUE(extract_archive(archive, dir.path() / "x"));
  auto valid = verify_bundle(dir.path() / "x/Orvelle.AppDir", key.out);
  EXPECT_TRUE(valid) << valid.error();
}

}  // namespace
}  // namespace orvelle
