// Personal mods named by a crash output.
#include <gtest/gtest.h>

#include "kit/fake_modpack_jar.hpp"
#include "kit/temp_dir.hpp"
#include "modpack/crash_culprits.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

struct Folder {
  void put(const std::string& file, const std::string& id, const std::string& name = "") {
    write_file(dir.path() / file, mod_jar(fabric_mod(id, name.empty() ? id : name, "1.0")));
  }
  std::vector<std::string> cited(const std::string& log) const {
    std::vector<std::string> files;
    for (const auto& mod : find_crash_culprits(dir.path(), log)) files.push_back(mod.file);
    return files;
  }
  TempDir dir;
};

using Files = std::vector<std::string>;

}  // namespace

TEST(CrashCulprits, KeywordLinesAndIds) {
  Folder f;
  f.put("sodium.jar", "sodium", "Sodium");
  f.put("ab.jar", "ab");
  f.put("abc.jar", "abc");
  f.put("MyMod.jar", "MyMod");
  f.put("emod.jar", "ÉMOD");
  f.put("off.jar.disabled", "offmod");
  write_file(f.dir.path() / "noinfo.jar", "not a zip");

  EXPECT_EQ(f.cited("[Render thread/INFO]: sodium loaded\nall good\n"), Files{});
  EXPECT_EQ(f.cited("Caused by: java.lang.RuntimeException: Mod Sodium failed"), Files{"sodium.jar"});
  auto culprits = find_crash_culprits(f.dir.path(), "Caused by: java.lang.RuntimeException: Mod Sodium failed");
  ASSERT_EQ(culprits.size(), 1u);
  EXPECT_EQ(culprits[0], (CrashedMod{"Sodium", "sodium.jar"}));
  EXPECT_EQ(crashed_mods_json(culprits), Json::parse(R"([{"file":"sodium.jar","name":"Sodium"}])"));

  EXPECT_EQ(f.cited("ERROR in fabcore\nab"), Files{"abc.jar"});  // two-byte ids are never cited
  EXPECT_EQ(f.cited("Mixin apply failed offmod"), Files{});  // disabled
  EXPECT_EQ(f.cited("exception: émod"), Files{});            // É is not lower-cased
  for (const char* log : {"error: mymod", "ERROR: MYMOD", "Error: MyMod"}) EXPECT_EQ(f.cited(log), Files{"MyMod.jar"}) << log;
  EXPECT_EQ(f.cited("crashed\r\nsodium\r\nincompatible: mymod\r\n"), Files{"MyMod.jar"});
  EXPECT_EQ(f.cited("mod 'sodium' is incompatible\r\n"), Files{"sodium.jar"});
  // Lines are joined by "\n" before searching: an id never straddles two kept lines' ends wrongly.
  EXPECT_EQ(f.cited("error so\ndium crashed"), Files{});
}

TEST(CrashCulprits, EmptyOrMissingFolders) {
  TempDir dir;
  EXPECT_TRUE(find_crash_culprits(dir.path(), "Exception in sodium").empty());
  EXPECT_TRUE(find_crash_culprits(dir.path() / "absent", "Exception in sodium").empty());
  EXPECT_TRUE(is_crash_line("Caused by: x"));
  EXPECT_FALSE(is_crash_line("mod sodium"));
}
