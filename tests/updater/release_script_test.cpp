#include <gtest/gtest.h>

#include <cstdlib>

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
  testkit::write_file(build / "orvelle", "#!/bin/sh\necho orvelle\n");
  fs::permissions(build / "orvelle", fs::perms(0755));
  auto script = fs::path(__FILE__).parent_path() / "../../packaging/release";
  std::string q = "'" + dir.path().string() + "'";
  ASSERT_EQ(std::system(("cd " + q + " && minisign -G -W -p pub -s sec >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("'" + script.string() + "' " + q + "/build 1.1.0 " + q + "/sec " + q + "/out >/dev/null").c_str()), 0);
  auto archive = dir.path() / "out/Orvelle-1.1.0-linux-x86_64.AppDir.tar.gz";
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
}

}  // namespace
}  // namespace orvelle
