/*
 * Exercises the settings commands from the JSON they receive to the settings.json they leave in
 * the configuration folder. Loading falls back on defaults, either for the whole file when it is
 * faulty or for the keys it lacks. Saving trims and clamps some values, refuses others, and keeps
 * two stored flags that have commands of their own. The last tests cover opening the game folder
 * through the app's replaceable opener. Each test or table row has its own HeadlessApp, so no
 * saved file carries over.
 */
#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "kit/headless_app.hpp"

using namespace orvelle;
using orvelle::testkit::HeadlessApp;
using orvelle::testkit::read_file;
using orvelle::testkit::write_file;

namespace {

// The order of the keys counts as much as the values, since replies are compared with this as
// dumped text.
const Json kDefaults = Json::parse(R"({"ramMinMb":2048,"ramMaxMb":4096,"jvmArgs":"","javaPath":null,
  "fullscreen":false,"windowWidth":1280,"windowHeight":720,"autoConnect":false,"minimizeWhilePlaying":false,
  "openLogsOnLaunch":false,"gameDir":null,"betaChannel":true,"staffRank":false,"personalModsEnabled":true,
  "importOffered":false})");

Json ordered(const Json& v) { return Json::parse(v.dump()); }

}  // namespace

TEST(Settings, MissingFileGivesDefaultsInOrder) {
  HeadlessApp app;
  auto reply = app.call("get_settings");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value.dump(), kDefaults.dump());
}

// One fault discards the whole file: the readable 8192 in the duplicate-key or trailing-text row
// does not survive. 4294967296 is 2^32, one more than a 32-bit unsigned number holds. The 100000
// open brackets must be refused without exhausting the stack.
TEST(Settings, FaultyFilesLoadAsDefaults) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated", R"({"ramMaxMb": 8192, "fullscr)"},
      {"not json", "ramMaxMb = 8192"},
      {"duplicate key", R"({"ramMaxMb": 8192, "ramMaxMb": 8192})"},
      {"negative number", R"({"ramMaxMb": -1})"},
      {"number as string", R"({"ramMaxMb": "8192"})"},
      {"fraction", R"({"ramMaxMb": 8192.5})"},
      {"too large", R"({"ramMaxMb": 4294967296})"},
      {"null for a flag", R"({"fullscreen": null})"},
      {"trailing text", R"({"ramMaxMb": 8192} x)"},
      {"array", R"([1, 2])"},
      {"empty", ""},
      {"invalid utf-8", "{\"jvmArgs\": \"\xff\"}"},
      {"deep nesting", std::string(100000, '[')},
  };
  for (const auto& c : cases) {
    HeadlessApp app;
    write_file(app.config_dir() / "settings.json", c.bytes);
    auto reply = app.call("get_settings");
    ASSERT_TRUE(reply.ok) << c.name;
    EXPECT_EQ(reply.value.dump(), kDefaults.dump()) << c.name;
  }
}

TEST(Settings, PartialFileKeepsDefaultsForTheRest) {
  HeadlessApp app;
  // The unknown key is neither an error nor part of the reply, and null is accepted for javaPath
  // because its default is null.
  write_file(app.config_dir() / "settings.json", R"(  {"ramMaxMb": 8192, "unknown": [1], "javaPath": null}  )");
  auto reply = app.call("get_settings");
  Json expected = kDefaults;
  expected["ramMaxMb"] = 8192;
  EXPECT_EQ(reply.value.dump(), expected.dump());
}

TEST(Settings, SaveClampsTrimsAndKeepsStoredFlags) {
  HeadlessApp app;
  // Both flags are stored as true and then sent as false, to show that save_settings takes them
  // from the file and not from the caller.
  write_file(app.config_dir() / "settings.json", R"({"staffRank": true, "importOffered": true})");
  // The minimum RAM of 100000 comes down to the maximum, 65536. The width of 100 rises to 640 and
  // the height of 5000 drops to 4320. A javaPath of spaces is empty once trimmed, and is saved as
  // null.
  Json sent = {{"ramMinMb", 100000}, {"ramMaxMb", 65536}, {"windowWidth", 100}, {"windowHeight", 5000},
               {"jvmArgs", "  -Xss1M\t"}, {"javaPath", "   "}, {"gameDir", " /srv/jeu "},
               {"staffRank", false}, {"importOffered", false}, {"fullscreen", true}};
  auto reply = app.call("save_settings", {{"settings", sent}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  const std::string expected =
      "{\n"
      "  \"ramMinMb\": 65536,\n"
      "  \"ramMaxMb\": 65536,\n"
      "  \"jvmArgs\": \"-Xss1M\",\n"
      "  \"javaPath\": null,\n"
      "  \"fullscreen\": true,\n"
      "  \"windowWidth\": 640,\n"
      "  \"windowHeight\": 4320,\n"
      "  \"autoConnect\": false,\n"
      "  \"minimizeWhilePlaying\": false,\n"
      "  \"openLogsOnLaunch\": false,\n"
      "  \"gameDir\": \"/srv/jeu\",\n"
      "  \"betaChannel\": true,\n"
      "  \"staffRank\": true,\n"
      "  \"personalModsEnabled\": true,\n"
      "  \"importOffered\": true\n"
      "}";
  // Compared byte for byte: key order, two-space indentation and no final line feed are all part
  // of the expected file.
  EXPECT_EQ(read_file(app.config_dir() / "settings.json"), expected);
  // The caller gets the settings as saved, not as sent.
  EXPECT_EQ(reply.value.dump(), ordered(Json::parse(expected)).dump());
  // No temporary file may stay beside the saved one.
  EXPECT_FALSE(std::filesystem::exists(app.config_dir() / "settings.json.tmp"));
}

TEST(Settings, SaveClampTable) {
  struct Case {
    Json sent;
    const char* key;
    Json saved;
  } cases[] = {
      {{{"ramMinMb", 0}}, "ramMinMb", 256},
      {{{"ramMaxMb", 512}, {"ramMinMb", 2048}}, "ramMinMb", 512},
      {{{"windowWidth", 10000}}, "windowWidth", 7680},
      {{{"windowHeight", 100}}, "windowHeight", 480},
      {{{"jvmArgs", " " + std::string(2000, 'a') + " "}}, "jvmArgs", std::string(2000, 'a')},
  };
  // A maximum of 512 pulls the minimum of 2048 down to 512, so the minimum never exceeds it. The
  // jvmArgs row is 2002 characters long with its two spaces and passes because trimming comes
  // before the length check.
  for (const auto& c : cases) {
    HeadlessApp app;
    auto reply = app.call("save_settings", {{"settings", c.sent}});
    ASSERT_TRUE(reply.ok) << c.sent.dump();
    EXPECT_EQ(reply.value[c.key], c.saved) << c.sent.dump();
  }
}

TEST(Settings, SaveRefusalsWriteNothing) {
  // A folder that exists, so that its javaPath row is refused for being a folder and not for being
  // absent.
  testkit::TempDir folder;
  struct Case {
    Json sent;
    std::string_view message;
  } cases[] = {
      {{{"ramMaxMb", 511}}, kRamRefusal},
      {{{"ramMaxMb", 65537}}, kRamRefusal},
      {{{"jvmArgs", std::string(2001, 'a')}}, kJvmArgsRefusal},
      {{{"javaPath", folder.path().string()}}, kJavaPathRefusal},
      {{{"javaPath", "/nonexistent/java"}}, kJavaPathRefusal},
      {{{"gameDir", "jeu/relatif"}}, kGameDirRefusal},
      {{{"gameDir", "/home/alice/jeux:minecraft"}}, kGameDirColonRefusal},
      {{{"gameDir", " /mnt/C:/Jeux "}}, kGameDirColonRefusal},
  };
  // The maximum RAM is refused outside 512 to 65536, whereas the minimum is clamped. The last row
  // is trimmed first: with its leading space, the path would not be absolute and would get the
  // other gameDir message.
  for (const auto& c : cases) {
    HeadlessApp app;
    auto reply = app.call("save_settings", {{"settings", c.sent}});
    ASSERT_FALSE(reply.ok) << c.sent.dump();
    EXPECT_EQ(reply.value.dump(),
              Json({{"kind", "operation_failed"}, {"message", std::string(c.message)}}).dump());
    // The check comes before the write, so a refusal leaves no file, not even one with defaults.
    EXPECT_FALSE(std::filesystem::exists(app.config_dir() / "settings.json")) << c.sent.dump();
  }
}

TEST(Settings, StaffRankAndImportOfferedWriteOnlyOnChange) {
  HeadlessApp app;
  auto path = app.config_dir() / "settings.json";
  // False is already the default, so nothing changes and no file is created.
  EXPECT_TRUE(app.call("set_staff_rank", {{"staff", false}}).ok);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(app.call("set_staff_rank", {{"staff", true}}).ok);
  EXPECT_TRUE(app.call("mark_import_offered").ok);
  auto reply = app.call("get_settings");
  // Each command rewrites the stored settings, so the second must keep the flag set by the first.
  EXPECT_EQ(reply.value["staffRank"], true);
  EXPECT_EQ(reply.value["importOffered"], true);
}

TEST(Settings, OpenGameFolderFallsBackToTheGameFolder) {
  HeadlessApp app;
  // The logs folder does not exist yet, so the game folder is created and opened in its place. The
  // logs folder itself is not created, and is opened only once it is there.
  auto reply = app.call("open_game_folder", {{"logs", true}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  auto game = app.data_dir() / "game";
  EXPECT_TRUE(std::filesystem::is_directory(game));
  EXPECT_FALSE(std::filesystem::exists(game / "instance" / "logs"));
  std::filesystem::create_directories(game / "instance" / "logs");
  EXPECT_TRUE(app.call("open_game_folder", {{"logs", true}}).ok);
  EXPECT_EQ(app.opener().opened(), (std::vector<std::string>{game.string(), (game / "instance" / "logs").string()}));
}

TEST(Settings, OpenGameFolderReportsAnOpenerFailure) {
  HeadlessApp app;
  // The opener's own error text does not appear in the message, which stays the same fixed
  // sentence.
  app.opener().behaviour = [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("xdg-open a échoué"));
  };
  auto reply = app.call("open_game_folder", {{"logs", false}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value["message"], "Impossible d'ouvrir le dossier du jeu.");
}
