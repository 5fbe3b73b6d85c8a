// Personal mods named by a crash output.
#include <gtest/gtest.h>

#include <fstream>

#include "kit/fake_modpack_jar.hpp"
#include "kit/peak_memory.hpp"
#include "kit/temp_dir.hpp"
#include "kit/whole_output_reference.hpp"
#include "modpack/ascii.hpp"
#include "modpack/crash_culprits.hpp"
#include "modpack/personal_mods.hpp"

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

// The output file read piece by piece cites what the whole text cited, a match or a keyword
// across the pieces, the line feed that joins two crash lines and a carriage return included.
TEST(CrashCulprits, TheOutputFileReadPieceByPieceCitesWhatTheWholeTextCited) {
  Folder f;
  const std::vector<std::pair<std::string, std::string>> mods{
      {"sodium.jar", "sodium"}, {"join.jar", "ror\nerr"}, {"spans.jar", "ab\ncd"},
      {"return.jar", "x\ry"},   {"lossy.jar", "a\uFFFDb"}, {"mymod.jar", "MyMod"}};
  std::vector<std::string> ids;
  for (const auto& [file, id] : mods) {
    f.put(file, id);
    ids.push_back(ascii_lower(id));
  }
  const std::size_t piece = std::size_t{1} << 20;
  auto padded = [&](std::size_t before, const std::string& text) { return std::string(before, '.') + text; };
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"nothing", ""},
      {"an id across two pieces", "error " + padded(piece - 9, "sodium here\n")},
      {"a keyword across two pieces", "sodium " + padded(piece - 12, "exception\n")},
      {"a carriage return at a piece's end", padded(piece - 9, "error x\r") + "\ny\n"},
      {"a carriage return of the line", "error x\ry\n"},
      {"a carriage return then a line feed", "error x\r\ny\n"},
      {"a carriage return ending the output", "error x\r"},
      {"two crash lines joined across a quiet one", "xx error\nquiet err\nerror yy\n"},
      {"no join across a quiet line", "error ab\ncd\n"},
      {"a crash line of many pieces", "Exception " + padded(3 * piece, "MYMOD\r\n")},
      {"an invalid byte read as a replacement", "exception a\xff" "b\n"},
      {"a replacement split across two pieces", padded(piece - 12, "error a\xf0\x9f") + "b\n"},
      {"quiet lines only", "sodium\nmymod\n"},
  };
  for (const auto& row : rows) {
    write_file(f.dir.path() / "output.log", row.bytes);
    auto expected_cited = reference_crash_citations(utf8_lossy(row.bytes), ids, is_crash_line);
    Files expected;
    for (const auto& mod : list_mod_jars(f.dir.path()))
      for (std::size_t i = 0; i < mods.size(); ++i)
        if (mods[i].first == mod.file && expected_cited[i]) expected.push_back(mod.file);
    Files found;
    for (const auto& mod : find_crash_culprits_in_file(f.dir.path(), f.dir.path() / "output.log")) found.push_back(mod.file);
    EXPECT_EQ(found, expected) << row.name;
    EXPECT_EQ(f.cited(utf8_lossy(row.bytes)), expected) << row.name;
  }
  std::filesystem::remove(f.dir.path() / "output.log");
  EXPECT_TRUE(find_crash_culprits_in_file(f.dir.path(), f.dir.path() / "output.log").empty());
}

// A game output of any size is searched piece by piece: it never sits in memory whole.
TEST(CrashCulprits, AHugeOutputFileIsSearchedInBoundedMemory) {
  Folder f;
  f.put("sodium.jar", "sodium", "Sodium");
  auto output = f.dir.path() / "launcher.log";
  write_file(output, "Exception in sodium\n");
  std::filesystem::resize_file(output, std::size_t{128} << 20);
  std::ofstream(output, std::ios::binary | std::ios::app) << "\nerror: sodium again\n";
  std::vector<CrashedMod> culprits;
  auto growth = peak_memory_growth([&] { culprits = find_crash_culprits_in_file(f.dir.path(), output); });
  EXPECT_LT(growth, std::size_t{32} << 20);
  EXPECT_EQ(culprits, (std::vector<CrashedMod>{{"Sodium", "sodium.jar"}}));
}

// Only the lines within the output's last kCrashSearchBytes are searched: a sparse output of
// 16 GiB is told at once, and a mod named gigabytes back is not cited.
TEST(CrashCulprits, OnlyTheEndOfAHugeOutputIsSearched) {
  Folder f;
  f.put("sodium.jar", "sodium", "Sodium");
  f.put("lithium.jar", "lithium", "Lithium");
  f.put("iris.jar", "iris", "Iris");
  auto output = f.dir.path() / "launcher.log";
  write_file(output, "Exception in sodium\n");
  std::filesystem::resize_file(output, std::uintmax_t{16} << 30);
  // The search starts 2 bytes into the line that names iris: a line whose start is out of
  // reach is left out whole, even when its end alone would cite a mod.
  const std::string cut = "xx error iris\n", last = "\nerror: lithium\n";
  std::ofstream(output, std::ios::binary | std::ios::app)
      << cut << std::string(kCrashSearchBytes - cut.size() - last.size() + 2, ' ') << last;
  EXPECT_EQ(find_crash_culprits_in_file(f.dir.path(), output), (std::vector<CrashedMod>{{"Lithium", "lithium.jar"}}));
}
