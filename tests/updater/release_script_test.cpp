#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "kit/process.hpp"
#include "kit/temp_dir.hpp"
#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/minisign.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

// The release script's archive passes every check the launcher makes before installing it.
TEST(ReleaseScript, ArchiveAndManifestVerifyWithTheLaunchersChecks) {
  if (std::system("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign is not installed";
  testkit::TempDir dir;
  auto build = dir.path() / "build";
  fs::create_directories(build);
  // Stand-ins for the release build's programs.
  for (const char* program : {"orvelle", "orvelle-picture-decoder"}) {
    testkit::write_file(build / program, std::string("#!/bin/sh\necho ") + program + "\n");
    fs::permissions(build / program, fs::perms(0755));
  }
  auto script = fs::path(__FILE__).parent_path() / "../../packaging/release";
  std::string q = "'" + dir.path().string() + "'";
  ASSERT_EQ(std::system(("cd " + q + " && minisign -G -W -p pub -s sec >/dev/null 2>&1").c_str()), 0);
  // Under a packager's umask that closes everything to others, too.
  ASSERT_EQ(std::system(("umask 077 && '" + script.string() + "' " + q + "/build 1.1.0 " + q + "/sec " + q + "/out >/dev/null").c_str()), 0);
  auto archive = dir.path() / "out/Orvelle-1.1.0-linux-x86_64.AppDir.tar.gz";
  // The AppDir itself is 0755, the mode root gives a system-wide AppDir's top.
  auto listing = dir.path() / "listing.txt";
  ASSERT_EQ(std::system(("tar -tvzf '" + archive.string() + "' > '" + listing.string() + "'").c_str()), 0);
  EXPECT_TRUE(testkit::read_file(listing).starts_with("drwxr-xr-x 0/0")) << testkit::read_file(listing);
  std::string key = testkit::read_file(dir.path() / "pub");
  auto signature = testkit::read_file(fs::path(archive.string() + ".minisig.b64"));
  auto verified = minisign_verify_text(key, signature, testkit::read_file(archive));
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(*verified, "Orvelle 1.1.0");
  ASSERT_EQ(check_archive_listing(archive), "Orvelle.AppDir");
  ASSERT_TRUE(extract_archive(archive, dir.path() / "x"));
  EXPECT_TRUE(check_staged_tree(dir.path() / "x/Orvelle.AppDir"));
  // The desktop entry's icon, at the root (with .DirIcon) and in the theme's sizes.
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "x/Orvelle.AppDir/.DirIcon"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "x/Orvelle.AppDir/usr/share/icons/hicolor/48x48/apps/com.orvelle.vivero.png"));
  auto valid = verify_bundle(dir.path() / "x/Orvelle.AppDir", key);
  EXPECT_TRUE(valid) << valid.error();

  // The player's step after unpacking, as DISTRIBUTION.md gives it: the archive's own
  // register-desktop-entry, without arguments, registers this AppDir's launcher.
  auto app = fs::canonical(dir.path() / "x/Orvelle.AppDir");
  auto home = dir.path() / "home";
  std::string env = "HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CONFIG_HOME='" +
                    (home / "config").string() + "' ";
  ASSERT_EQ(std::system((env + "'" + (app / "register-desktop-entry").string() + "' >/dev/null 2>&1").c_str()), 0);
  std::string entry = testkit::read_file(home / "data/applications/com.orvelle.vivero.desktop");
  EXPECT_NE(entry.find("\nExec=\"" + (app / "usr/bin/orvelle").string() + "\" %u\n"), std::string::npos) << entry;
  EXPECT_TRUE(fs::is_regular_file(home / "data/icons/hicolor/48x48/apps/com.orvelle.vivero.png"));
  EXPECT_EQ(std::system((env + "sh -c 'test \"$(xdg-mime query default x-scheme-handler/orvelle)\" = com.orvelle.vivero.desktop'").c_str()), 0);
}

// DISTRIBUTION.md's commands of its section "Building a release", as a packager types them:
// the key pair made as written (a password given twice), the release script run as written
// (the password given once), and the key as the build setting's own command makes it checks
// the archive and the AppDir as the launcher does. Only the release build itself is stood in
// for.
TEST(ReleaseScript, DistributionStepsWorkAsWritten) {
  if (std::system("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign is not installed";
  auto sources = fs::canonical(fs::path(__FILE__).parent_path() / "../..");
  std::string guide = testkit::read_file(sources / "packaging/DISTRIBUTION.md");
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
  fs::create_directory_symlink(sources / "packaging", dir.path() / "packaging");
  fs::create_directories(dir.path() / "build/release");
  for (const char* program : {"orvelle", "orvelle-picture-decoder"}) {
    testkit::write_file(dir.path() / "build/release" / program, std::string("#!/bin/sh\necho ") + program + "\n");
    fs::permissions(dir.path() / "build/release" / program, fs::perms(0755));
  }
  std::map<std::string, std::string> env{{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", dir.path().string()}};
  auto run = [&](const std::string& line, const std::string& input) {
    testkit::write_file(dir.path() / "input", input);
    return testkit::run_program("/bin/sh", {"-c", line + " < input"}, env, dir.path());
  };

  auto made = run(command("minisign -G"), "mot de passe\nmot de passe\n");
  ASSERT_EQ(made.exit_status, 0) << made.err;
  std::string release = std::regex_replace(command("packaging/release "), std::regex("VERSION"), "1.2.0");
  // A wrong password stops the script before it writes anything.
  auto refused = run(release, "pas le bon\n");
  EXPECT_NE(refused.exit_status, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
  auto packed = run(release, "mot de passe\n");
  ASSERT_EQ(packed.exit_status, 0) << packed.err;

  std::smatch setting;
  std::string configure = command("cmake -S");
  ASSERT_TRUE(std::regex_search(configure, setting, std::regex("-DORVELLE_UPDATE_PUBLIC_KEY=\"(\\$\\([^)]*\\))\"")))
      << configure;
  auto key = run("printf %s \"" + setting[1].str() + "\"", "");
  ASSERT_EQ(key.exit_status, 0) << key.err;
  auto archive = dir.path() / "out/Orvelle-1.2.0-linux-x86_64.AppDir.tar.gz";
  auto verified = minisign_verify_text(key.out, testkit::read_file(fs::path(archive.string() + ".minisig.b64")),
                                       testkit::read_file(archive));
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(*verified, "Orvelle 1.2.0");
  ASSERT_TRUE(extract_archive(archive, dir.path() / "x"));
  auto valid = verify_bundle(dir.path() / "x/Orvelle.AppDir", key.out);
  EXPECT_TRUE(valid) << valid.error();
}

// A test-hooks build obeys --automation, trusts ORVELLE_TEST_CA_FILE and takes the test
// addresses: the script refuses it, says why, and writes nothing.
TEST(ReleaseScript, RefusesABuildWithTestHooks) {
#ifndef ORVELLE_TEST_HOOKS
  GTEST_SKIP() << "the launcher of this build has no test hooks";
#endif
  testkit::TempDir dir;
  auto build = dir.path() / "build";
  fs::create_directories(build);
  fs::copy_file(ORVELLE_EXE, build / "orvelle");
  testkit::write_file(dir.path() / "sec", "not read");
  auto script = fs::path(__FILE__).parent_path() / "../../packaging/release";
  std::string q = "'" + dir.path().string() + "'";
  std::string command = "'" + script.string() + "' " + q + "/build 1.1.0 " + q + "/sec " + q + "/out 2>" + q + "/err";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  std::string said = testkit::read_file(dir.path() / "err");
  EXPECT_NE(said.find("test hooks"), std::string::npos) << said;
  EXPECT_NE(said.find("ORVELLE_TEST_HOOKS=OFF"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

}  // namespace
}  // namespace orvelle
