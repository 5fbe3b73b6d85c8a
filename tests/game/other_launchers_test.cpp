// Detection of other launchers' folders in a fake home.
#include <gtest/gtest.h>

#include "game/other_launchers.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

void touch(const std::filesystem::path& file, int seconds_ago = 0) {
  write_file(file, "fov:70\n");
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

std::vector<std::string> ids(const std::vector<ImportSource>& sources) {
  std::vector<std::string> out;
  for (const auto& s : sources) out.push_back(s.id);
  return out;
}

std::string lunar_label(const std::filesystem::path& home, std::optional<std::string> target) {
  for (const auto& s : detect_settings_sources(home, target))
    if (s.id == "lunar") return s.label;
  return "";
}

}  // namespace

TEST(OtherLaunchers, LunarProfileFollowsTheModpackVersion) {
  TempDir home;
  auto profiles = home.path() / ".lunarclient/profiles";
  for (const char* name : {"1.20.4", "1.21", "1.21.1", "Default"}) touch(profiles / name / "options.txt");
  std::filesystem::create_directories(profiles / "1.22");  // no options.txt: never chosen
  EXPECT_EQ(lunar_label(home.path(), "1.21.1"), "Lunar Client (1.21.1)");
  EXPECT_EQ(lunar_label(home.path(), "1.21.4"), "Lunar Client (1.21)");
  EXPECT_EQ(lunar_label(home.path(), std::nullopt), "Lunar Client (1.21.1)");
  EXPECT_EQ(lunar_label(home.path(), "1.19"), "Lunar Client (1.21.1)");
  EXPECT_EQ(lunar_label(home.path(), "snapshot"), "Lunar Client (1.21.1)");
  auto sources = detect_settings_sources(home.path(), "1.21.1");
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].path, profiles / "1.21.1" / "options.txt");
  EXPECT_FALSE(sources[0].full);
}

TEST(OtherLaunchers, DottedVersions) {
  using Parts = std::vector<std::uint32_t>;
  EXPECT_EQ(parse_dotted_version("1.21.1"), (Parts{1, 21, 1}));
  EXPECT_EQ(parse_dotted_version("+1.2"), (Parts{1, 2}));
  EXPECT_EQ(parse_dotted_version("4294967295"), (Parts{4294967295u}));
  for (const char* bad : {"1.20.", "1..2", "Default", "", ".1", "4294967296", "1.-2", "+", "1.2a"})
    EXPECT_FALSE(parse_dotted_version(bad)) << bad;
}

TEST(OtherLaunchers, InstanceRowsTakeTheLatestOptionsFile) {
  TempDir home;
  auto prism = home.path() / ".local/share/PrismLauncher/instances";
  touch(prism / "Vanilla" / ".minecraft/options.txt", 100);
  touch(prism / "Fabric" / "minecraft/options.txt", 10);
  touch(prism / "Old" / "options.txt", 1000);
  auto sources = detect_settings_sources(home.path(), std::nullopt);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].label, "Prism Launcher");
  EXPECT_EQ(sources[0].path, prism / "Fabric" / "minecraft/options.txt");
}

TEST(OtherLaunchers, FirstRowWithACandidateWinsForEachId) {
  TempDir home;
  touch(home.path() / ".local/share/ModrinthApp/profiles/A/options.txt", 50);
  touch(home.path() / ".config/ModrinthApp/profiles/B/options.txt", 1);
  touch(home.path() / "Documents/curseforge/minecraft/Instances/C/options.txt");
  std::filesystem::create_directories(home.path() / "curseforge/minecraft/Instances/empty");
  touch(home.path() / ".local/share/multimc/instances/M/options.txt");
  auto sources = detect_settings_sources(home.path(), std::nullopt);
  EXPECT_EQ(ids(sources), (std::vector<std::string>{"multimc", "modrinth", "curseforge"}));
  EXPECT_EQ(sources[1].path, home.path() / ".local/share/ModrinthApp/profiles/A/options.txt");
  EXPECT_EQ(sources[2].path, home.path() / "Documents/curseforge/minecraft/Instances/C/options.txt");

  // Without a candidate in the first Modrinth row, a later row gives the entry at its place.
  std::filesystem::remove_all(home.path() / ".local/share/ModrinthApp/profiles/A");
  sources = detect_settings_sources(home.path(), std::nullopt);
  EXPECT_EQ(ids(sources), (std::vector<std::string>{"multimc", "curseforge", "modrinth"}));
  EXPECT_EQ(sources[2].path, home.path() / ".config/ModrinthApp/profiles/B/options.txt");
}

TEST(OtherLaunchers, OfficialFolderIsOfferedEvenWithoutOptions) {
  TempDir home;
  std::filesystem::create_directories(home.path() / ".minecraft");
  auto sources = detect_settings_sources(home.path(), std::nullopt);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0], (ImportSource{"minecraft", "Minecraft", home.path() / ".minecraft", true}));
  EXPECT_TRUE(detect_settings_sources(std::nullopt, "1.21.1").empty());
}
