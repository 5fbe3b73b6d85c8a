#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "kit/process.hpp"
#include "kit/temp_dir.hpp"
#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/minisign.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

// Stand-ins for the release build's programs in BUILD; the launcher answers --version as the
// real one does (the real build: tests/packaging).
void stand_in_release_build(const fs::path& build) {
  fs::create_directories(build);
  testkit::write_file(build / "orvelle", "#!/bin/sh\necho Orvelle 1.1.0\n");
  testkit::write_file(build / "orvelle-picture-decoder", "#!/bin/sh\necho orvelle-picture-decoder\n");
  for (const char* program : {"orvelle", "orvelle-picture-decoder"}) fs::permissions(build / program, fs::perms(0755));
}

// The release script's archive passes every check the launcher makes before installing it.
TEST(ReleaseScript, ArchiveAndManifestVerifyWithTheLaunchersChecks) {
  if (std::system("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign is not installed";
  testkit::TempDir dir;
  auto build = dir.path() / "build";
  stand_in_release_build(build);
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

// The password typed on the terminal is handed to minisign whole, blanks at its ends included,
// as minisign kept them when the key was made.
TEST(ReleaseScript, PasswordTypedOnTheTerminalKeepsItsBlanks) {
  if (std::system("command -v minisign >/dev/null && command -v script >/dev/null") != 0)
    GTEST_SKIP() << "minisign or script is not installed";
  testkit::TempDir dir;
  stand_in_release_build(dir.path() / "build");
  std::map<std::string, std::string> env{{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", dir.path().string()}};
  auto made = testkit::run_program("/bin/sh", {"-c", "printf ' mot de passe  \\n mot de passe  \\n' | minisign -G -p pub -s sec"},
                                   env, dir.path());
  ASSERT_EQ(made.exit_status, 0) << made.err;
  auto script = fs::canonical(fs::path(__FILE__).parent_path() / "../../packaging/release");
  // `script` gives the release script a terminal, where the password is typed.
  auto typed = testkit::run_program(
      "/bin/sh", {"-c", "sleep 1; printf ' mot de passe  \\r' | script -qec \"'" + script.string() +
                            "' build 1.1.0 sec out\" /dev/null"},
      env, dir.path());
  EXPECT_EQ(typed.exit_status, 0) << typed.out << typed.err;
  EXPECT_TRUE(fs::exists(dir.path() / "out/Orvelle-1.1.0-linux-x86_64.AppDir.tar.gz")) << typed.out;
}

// The entry register-desktop-entry writes is read by GLib (as the desktop's menu and
// xdg-open do) and starts the launcher with the link, whatever the AppDir's folder holds.
TEST(RegisterDesktopEntry, EntryForAnyFolderNameStartsTheLauncherThroughGLib) {
  if (std::system("command -v gio >/dev/null") != 0) GTEST_SKIP() << "gio is not installed";
  auto registrar = fs::canonical(fs::path(__FILE__).parent_path() / "../../packaging/register-desktop-entry");
  const std::string link = "orvelle://article/saison-3?vue=1&from=menu";
  for (std::string folder : {"Jeux & outils", "a\\b", "Mes \"jeux\"", "l'appli", "$HOME `id`", "x;y|z<w>~ #*?()"}) {
    testkit::TempDir dir;
    auto exe = dir.path() / folder / "Orvelle.AppDir/usr/bin/orvelle";
    fs::create_directories(exe.parent_path());
    testkit::write_file(exe, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OUT\"\n");
    fs::permissions(exe, fs::perms(0755));
    auto data = dir.path() / "data";
    std::map<std::string, std::string> env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                           {"HOME", dir.path().string()},
                                           {"XDG_DATA_HOME", data.string()},
                                           {"OUT", (dir.path() / "out").string()}};
    auto registered = testkit::run_program(registrar, {exe.string()}, env, dir.path());
    ASSERT_EQ(registered.exit_status, 0) << folder << registered.err;
    auto entry = data / "applications/com.orvelle.vivero.desktop";
    auto launched = testkit::run_program("/usr/bin/gio", {"launch", entry.string(), link}, env, dir.path());
    EXPECT_EQ(launched.exit_status, 0) << folder << ": " << launched.err << testkit::read_file(entry);
    for (int wait = 0; wait < 100 && !fs::exists(dir.path() / "out"); ++wait) ::usleep(50'000);
    EXPECT_EQ(testkit::read_file(dir.path() / "out"), link + "\n") << folder << "\n" << testkit::read_file(entry);
  }
}

// A "%" cannot be named by an entry GLib loads: the script says so and writes none.
TEST(RegisterDesktopEntry, PathItCannotNameIsRefusedAndSaid) {
  testkit::TempDir dir;
  auto registrar = fs::canonical(fs::path(__FILE__).parent_path() / "../../packaging/register-desktop-entry");
  auto exe = dir.path() / "100%/Orvelle.AppDir/usr/bin/orvelle";
  fs::create_directories(exe.parent_path());
  testkit::write_file(exe, "#!/bin/sh\n");
  fs::permissions(exe, fs::perms(0755));
  std::map<std::string, std::string> env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                         {"HOME", dir.path().string()},
                                         {"XDG_DATA_HOME", (dir.path() / "data").string()}};
  auto refused = testkit::run_program(registrar, {exe.string()}, env, dir.path());
  EXPECT_NE(refused.exit_status, 0);
  EXPECT_NE(refused.err.find("a desktop entry cannot name it"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir.path() / "data/applications/com.orvelle.vivero.desktop"));
}

}  // namespace
}  // namespace orvelle
