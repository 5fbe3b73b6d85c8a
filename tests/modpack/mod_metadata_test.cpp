// fabric.mod.json inside jars, and the version-requirement and required-mods rules.
#include <gtest/gtest.h>

#include <clocale>

#include "core/json_record.hpp"
#include "kit/fake_modpack_jar.hpp"
#include "kit/temp_dir.hpp"
#include "modpack/mod_metadata.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

// Packs the text as the sole entry of an in-memory jar, so a case gives just the JSON and still
// passes through the archive reader.
ModInfo info_of_text(const std::string& text) { return read_fabric_mod_info_from_bytes(zip_of({ZipEntry{"fabric.mod.json", text}})); }

}  // namespace

TEST(FabricModJson, FieldsAsDeclared) {
  // The id is trimmed, while an empty name and an unfilled ${version} placeholder count as not
  // given. fabricloader and java are dropped from the required mods, and sodium stays in even
  // though its requirement is an object. In provides, strings and objects with a string id are
  // kept, even the empty string; 3 and {"id": 4} are skipped.
  ModInfo info = info_of_text(R"({
    "id": "  examplemod  ", "name": "", "version": "${version}",
    "depends": {"minecraft": "1.21.x", "fabricloader": ">=0.15", "fabric-api": "*", "sodium": {"x": 1}, "java": ">=21"},
    "provides": ["a", {"id": "b"}, 3, {"id": 4}, ""]
  })");
  EXPECT_EQ(info.id, "examplemod");
  EXPECT_EQ(info.name, std::nullopt);
  EXPECT_EQ(info.version, std::nullopt);
  EXPECT_EQ(info.requires_, (std::vector<std::string>{"fabric-api", "sodium"}));
  EXPECT_EQ(info.minecraft, (std::vector<std::string>{"1.21.x"}));
  EXPECT_EQ(info.provides, (std::vector<std::string>{"a", "b", ""}));

  // A number in the list is skipped and the strings around it are kept as written: 1.19.x keeps
  // its leading blank, unlike the trimmed id.
  EXPECT_EQ(info_of_text(R"({"depends": {"minecraft": ["1.20", 5, " 1.19.x"]}})").minecraft,
            (std::vector<std::string>{"1.20", " 1.19.x"}));
  EXPECT_EQ(info_of_text(R"({"depends": {"minecraft": [5]}})").minecraft, std::nullopt);
  EXPECT_EQ(info_of_text(R"({"depends": {"minecraft": 5}})").minecraft, std::nullopt);
  // The last of repeated keys wins.
  EXPECT_EQ(info_of_text(R"({"id": "first", "id": "second"})").id, "second");
}

TEST(FabricModJson, ANameTheLocaleCannotShowBeforeTheMetadataIsPassedOver) {
  // A launcher started under the C locale cannot convert a UTF-8 entry name: the reader warns
  // about that entry and must go on to fabric.mod.json.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  // The jar is built under a UTF-8 locale so that the accented name can be written. The earlier
  // locale name was copied into a string because later setlocale calls may overwrite the buffer it
  // came from.
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  std::string jar = zip_of({ZipEntry{"assets/examplemod/lang/fr_fr_é.json", "{}"},
                            ZipEntry{"fabric.mod.json", write_json_compact(fabric_mod("examplemod", "Example", "1.0.0"))}},
                           "hdrcharset=UTF-8");
  // Byte 7 is the high half of the flags in the first zip header, and 0x08 there is the UTF-8 name
  // flag. Without it the reader would not meet a marked name it has to convert, and the test would
  // prove nothing.
  ASSERT_TRUE(jar[7] & 0x08) << "the first name is not marked as UTF-8";
  std::setlocale(LC_ALL, "C");
  ModInfo info = read_fabric_mod_info_from_bytes(jar);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(info.id, "examplemod");
  EXPECT_EQ(info.name, "Example");
}

TEST(FabricModJson, HostileOrMissingEntriesGiveNoMetadata) {
  const Json mod = fabric_mod("examplemod", "Example", "1.0.0", "1.21.x");
  std::string nested;
  // None of the 5000 brackets is closed, so a recursive parser would go that deep before it met
  // the end of the text.
  for (int i = 0; i < 5000; ++i) nested += "[";
  struct Case {
    const char* name;
    std::string jar;
  };
  std::string encrypted = jar_with_encrypted_entry(mod);
  // An empty jar also gives no metadata, so a failed build of this one would let its case pass for
  // the wrong reason.
  ASSERT_FALSE(encrypted.empty());
  // The name must match exactly, at the root and in this letter case. The blanks in the large
  // entry are legal after a JSON value, so its size alone is what gets it refused.
  const Case cases[] = {
      {"no entry", zip_of({ZipEntry{"other.json", write_json_compact(mod)}})},
      {"not at the root", zip_of({ZipEntry{"META-INF/fabric.mod.json", write_json_compact(mod)}})},
      {"other case", zip_of({ZipEntry{"Fabric.mod.json", write_json_compact(mod)}})},
      {"2,000,000 bytes", zip_of({ZipEntry{"fabric.mod.json", write_json_compact(mod) + std::string(2'000'000 - 200, ' ')}})},
      {"bad checksum", jar_with_bad_checksum(mod)},
      {"not an object", zip_of({ZipEntry{"fabric.mod.json", "[\"examplemod\"]"}})},
      {"deep nesting", zip_of({ZipEntry{"fabric.mod.json", nested}})},
      {"not UTF-8", zip_of({ZipEntry{"fabric.mod.json", "{\"id\": \"ex\xff\"}"}})},
      {"two values", zip_of({ZipEntry{"fabric.mod.json", write_json_compact(mod) + "{}"}})},
      {"not a zip", "PK\x03\x04 this is not an archive"},
      {"empty", ""},
      {"encrypted", encrypted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_fabric_mod_info_from_bytes(c.jar), ModInfo{}) << c.name;
  }
  // The same content, stored and well formed, reads; at the size limit too.
  EXPECT_EQ(read_fabric_mod_info_from_bytes(zip_of({ZipEntry{"fabric.mod.json", write_json_compact(mod), true}})).id, "examplemod");
  std::string at_limit = write_json_compact(mod);
  // Blanks fill the entry to exactly the limit; one more, below, tips it over.
  at_limit += std::string(kMaxFabricModJsonBytes - at_limit.size(), ' ');
  EXPECT_EQ(read_fabric_mod_info_from_bytes(zip_of({ZipEntry{"fabric.mod.json", at_limit}})).id, "examplemod");
  EXPECT_EQ(read_fabric_mod_info_from_bytes(zip_of({ZipEntry{"fabric.mod.json", at_limit + " "}})), ModInfo{});
}

TEST(FabricModJson, ReadsFromAFileOnDisk) {
  TempDir dir;
  write_file(dir.path() / "mod.jar", mod_jar(fabric_mod("sodium", "Sodium", "0.6.0")));
  EXPECT_EQ(read_fabric_mod_info(dir.path() / "mod.jar").name, "Sodium");
  EXPECT_EQ(read_fabric_mod_info(dir.path() / "missing.jar"), ModInfo{});
  EXPECT_EQ(read_fabric_mod_info(dir.path()), ModInfo{});
}

TEST(VersionNumbers, ParsingAndComparison) {
  EXPECT_EQ(parse_version_numbers(" 1.21-rc1 "), (VersionNumbers{1, 21}));
  EXPECT_EQ(parse_version_numbers("1.20.1+build.3"), (VersionNumbers{1, 20, 1}));
  EXPECT_EQ(parse_version_numbers("007.1"), (VersionNumbers{7, 1}));
  EXPECT_EQ(parse_version_numbers("18446744073709551615"), (VersionNumbers{UINT64_MAX}));
  // The long number is one above UINT64_MAX: it is refused, not wrapped to 0.
  for (const char* bad : {"", "24w14a", "1..2", "1.", ".1", "18446744073709551616", "-1", "1.x", "+1"})
    EXPECT_EQ(parse_version_numbers(bad), std::nullopt) << bad;
  EXPECT_EQ(compare_versions({1, 20}, {1, 20, 0}), 0);
  EXPECT_GT(compare_versions({1, 20, 1}, {1, 20}), 0);
}

TEST(VersionRequirement, EveryExampleAgainst1_21_1) {
  const VersionNumbers v{1, 21, 1};
  using enum RequirementAnswer;
  struct Case {
    std::vector<std::string> requirement;
    RequirementAnswer answer;
  };
  // The strings of a list are alternatives, as are the sides of ||; terms split by blanks must all
  // hold. A bare 1.21 means 1.21.0 and fails here. ~1.21 allows 1.21 up to but not including 1.22,
  // so ~1.20 stops before 1.21.1, while ^1.20 runs up to 2. In >= 1.20 the blank parts the
  // operator from its number, which makes the term unreadable.
  const Case cases[] = {
      {{"1.21.x"}, met},
      {{"~1.21"}, met},
      {{"^1.20"}, met},
      {{"=1.21.1"}, met},
      {{">1.21-rc.1"}, met},
      {{">=1.22 || 1.21.1"}, met},
      {{"1.21"}, not_met},
      {{">=1.20 <1.21"}, not_met},
      {{"1.20.6"}, not_met},
      {{"1.20", "1.19.x"}, not_met},
      {{"1.20", "1.21.*"}, met},
      {{"24w14a"}, unknown},
      {{"1.20 || 24w14a"}, unknown},
      {{"1.20", "24w14a"}, unknown},
      {{">= 1.20"}, unknown},
      {{""}, met},
      {{"*"}, met},
      {{"x"}, met},
      {{">=1.21 <1.22"}, met},
      {{"<=1.21.1"}, met},
      {{"<1.21.1"}, not_met},
      {{"~1.20"}, not_met},
      {{"~1"}, met},
      {{"^2.0"}, not_met},
      {{"1.+21.x"}, met},
      {{"1..x"}, unknown},
      {{"1.a.x"}, unknown},
      {{"1.20.x"}, not_met},
      {{"*.1"}, met},
      // Overflow of the bound counts as unreadable.
      {{"^18446744073709551615"}, unknown},
      {{"~1.18446744073709551615"}, unknown},
      {{"18446744073709551616.x"}, unknown},
      // A failing term does not hide an unreadable one in the same alternative.
      {{"1.20 >="}, unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(version_requirement_met(c.requirement, v), c.answer) << testing::PrintToString(c.requirement);
}

TEST(MissingRequiredMods, FabricItselfAndAvailableIdsAreNeverMissing) {
  std::set<std::string, std::less<>> available{"sodium", "cloth-config"};
  // The fabric-language-kotlin id is reported although it starts with fabric-, so that prefix
  // alone does not exempt a mod. The result keeps the order of the input.
  EXPECT_EQ(missing_required_mods({"fabric", "fabric-api", "fabric-networking-api-v1", "fabric-language-kotlin", "sodium", "modmenu"},
                                  available),
            (std::vector<std::string>{"fabric-language-kotlin", "modmenu"}));
}
