// Configuration files: saving and removing one, and the take-over of the own config folder.
#include <gtest/gtest.h>

#include "admin/config_files.hpp"
#include "admin/config_lines.hpp"
#include "admin_world.hpp"
#include "core/json_record.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
namespace fs = std::filesystem;

namespace {

// Creates the config folder up front, because its absence is a refusal of its own, which the tests
// reach with a plain AdminWorld.
struct ConfigWorld : AdminWorld {
  ConfigWorld() { fs::create_directories(config()); }
  fs::path config() const { return app->data_dir() / "game" / "instance" / "config"; }
  void file(const std::string& relative, const std::string& content) {
    fs::create_directories((config() / relative).parent_path());
    write_file(config() / relative, content);
  }
  // Body of the last batch request. If none was sent or it is not valid JSON, the result is a null
  // Json, so the caller's comparison fails instead of the helper crashing.
  Json batch() const {
    auto sent = world.last_request_to("/admin/modpack/configs/batch");
    EXPECT_TRUE(sent);
    return sent ? parse_json_strict(sent->body).value_or(Json()) : Json();
  }
};

}  // namespace

// A line goes when its whole key, trimmed and lower-cased, is speaker or microphone, even without
// a separator: "MICROPHONE" is dropped, "speakerVolume=2" stays. The Kelvin literal is split
// before "er" because e is a hex digit and would extend the \xAA escape.
TEST(ConfigLines, OnlyTheSpeakerAndMicrophoneKeysAreDropped) {
  const struct {
    const char* text;
    const char* kept;
  } cases[] = {
      {"Speaker = 3\n", ""},
      {"  microphone: default\n", ""},
      {"MICROPHONE", ""},
      {"\tspeaker\t=\t\r\n", ""},
      {"spea\xE2\x84\xAA" "er=1\n", ""},  // the Kelvin sign lower-cases to k
      {"speakerVolume=2\n", "speakerVolume=2\n"},
      {"# microphone=x\n", "# microphone=x\n"},
      {"speakers=1", "speakers=1"},
      {"a=1\nspeaker=1\nmicrophone=2\nb: 2", "a=1\nb: 2"},
      {"\n\n", "\n\n"},
      {"speaker=1\nmicrophone=2\n", ""},
      {"\xC3\xA9speaker=1\n", "\xC3\xA9speaker=1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_speaker_microphone_lines(c.text), c.kept) << c.text;
}

TEST(ConfigScan, KeepsAllowedSmallFilesAndCountsTheOthersButNeverLinks) {
  TempDir dir;
  auto root = dir.path();
  fs::create_directories(root / "cache");
  write_file(root / "options.json", "{}");
  write_file(root / "cache" / "a.json", "{}");
  write_file(root / "big.toml", std::string(300 * 1024, 'x'));
  write_file(root / "notes.md", "# notes");
  write_file(root / "history.json", "[]");
  write_file(root / "fabric_loader_dependencies.json", "{}");
  fs::create_symlink(root / "options.json", root / "link.json");
  auto scan = collect_own_configs(root);
  EXPECT_EQ(scan.files, std::vector<std::string>{"options.json"});
  // Five real files are left out: cache/a.json, big.toml, notes.md, history.json and
  // fabric_loader_dependencies.json. The link is in neither result, although it points at a kept
  // file.
  EXPECT_EQ(scan.ignored, 5u);
}

TEST(ConfigScan, SeesFilesEightFoldersDownAndNoDeeper) {
  TempDir dir;
  fs::path eight = dir.path() / "1/2/3/4/5/6/7/8";
  fs::create_directories(eight / "9");
  write_file(eight / "x.json", "{}");
  write_file(eight / "9" / "x.json", "{}");
  auto scan = collect_own_configs(dir.path());
  EXPECT_EQ(scan.files, std::vector<std::string>{"1/2/3/4/5/6/7/8/x.json"});
  // The file in folder 9 is not counted as ignored either, so the result gives no hint that it
  // exists.
  EXPECT_EQ(scan.ignored, 0u);
}

TEST(ConfigScan, KeepsAtMost500FilesSortedAndCountsTheRest) {
  TempDir dir;
  for (int i = 0; i < 600; ++i) write_file(dir.path() / ("f" + std::to_string(i) + ".json"), "{}");
  auto scan = collect_own_configs(dir.path());
  EXPECT_EQ(scan.files.size(), 500u);
  EXPECT_EQ(scan.ignored, 100u);
  // The order is that of the strings, not of the numbers: f10.json comes before f2.json.
  EXPECT_TRUE(std::ranges::is_sorted(scan.files));
}

TEST(ImportOwnConfig, SendsEveryKeptFileFilteredInOneReplacingBatch) {
  ConfigWorld w;
  w.file("voicechat/voicechat-client.properties", "speaker=1\nmicrophone=2\n");
  w.file("sodium-options.json", "{\"a\": 1}\n");
  // The byte 0xFF cannot occur in UTF-8, so this file passes the scan by its name and then fails
  // on its content.
  w.file("broken.toml", std::string("titre = \"\xff\"\n"));
  w.file("Zoom.JSON5", "speakerVolume=2\nSpeaker = 3\n");
  w.file("notes.md", "ignored");
  w.world.script("POST", "/admin/modpack/configs/batch",
                 {.status = 200, .body = R"({"view":{"v":1},"errors":["distant : refusé.",7,"autre"]})", .times = 1});

  auto reply = w.app->call("admin_import_own_config");
  ASSERT_TRUE(reply.ok) << reply.value;
  // Local errors come before the service's, and the 7 is dropped because it is no text. The 4
  // imported include broken.toml, which was not sent; notes.md is the one ignored.
  EXPECT_EQ(write_json_compact(reply.value),
            R"({"view":{"v":1},"errors":["broken.toml : ce n'est pas un fichier texte.","distant : refusé.","autre"],)"
            R"("imported":4,"ignored":1})");
  // Byte order puts the capital Z of Zoom.JSON5 first. The properties file lost both its lines and
  // is still sent, with empty content.
  EXPECT_EQ(write_json_compact(w.batch()),
            R"({"files":[{"path":"Zoom.JSON5","content":"speakerVolume=2\n"},)"
            R"({"path":"sodium-options.json","content":"{\"a\": 1}\n"},)"
            R"({"path":"voicechat/voicechat-client.properties","content":""}],"replace":true})");
}

TEST(ImportOwnConfig, RefusesWithoutAFolderOrAnythingToTakeOverAndSendsNothing) {
  {
    AdminWorld w;
    EXPECT_EQ(message_of(w.app->call("admin_import_own_config")),
              "Le dossier config de votre jeu n'existe pas encore : lancez Minecraft une fois.");
    EXPECT_TRUE(w.sent().empty());
  }
  ConfigWorld w;
  w.file("readme.md", "rien");
  EXPECT_EQ(message_of(w.app->call("admin_import_own_config")),
            "Aucun fichier de configuration à reprendre dans le dossier config de votre jeu.");
  EXPECT_TRUE(w.sent().empty());
}

TEST(ImportOwnConfig, WhenEveryFileFailsLocallyTheBatchIsStillSentEmpty) {
  ConfigWorld w;
  w.file("a.json", "\xfe\xff");
  auto reply = w.app->call("admin_import_own_config");
  ASSERT_TRUE(reply.ok) << reply.value;
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(w.batch(), (Json{{"files", Json::array()}, {"replace", true}}));
  EXPECT_EQ(reply.value["imported"], 1);
  EXPECT_EQ(reply.value["view"], w.admin.view());
}

TEST(SaveConfig, SendsOneNonReplacingEntryAndFailsWithTheServicesFirstError) {
  ConfigWorld w;
  // The content holds a backslash and an n inside the quotes, then a real newline at the end. The
  // expected body must keep the two apart.
  auto saved = w.app->call("admin_save_config", {{"path", "continuity.toml"}, {"content", "a = \"x\\ny\"\n"}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value, w.admin.view());
  EXPECT_EQ(write_json_compact(w.batch()),
            R"({"files":[{"path":"continuity.toml","content":"a = \"x\\ny\"\n"}],"replace":false})");

  // The command fails when the first entry of errors is a text. In [3,"texte"] the first entry is
  // a number, so the command succeeds with the view; an answer without a view gives null.
  const struct {
    const char* answer;
    std::string result;
  } cases[] = {
      {R"({"view":{"v":2},"errors":["Chemin refusé.", "autre"]})", "Chemin refusé."},
      {R"({"view":{"v":2},"errors":[]})", R"({"v":2})"},
      {R"({"view":{"v":2},"errors":[3,"texte"]})", R"({"v":2})"},
      {R"({"errors":[]})", "null"},
      {R"([1])", "null"},
  };
  for (const auto& c : cases) {
    w.world.script("POST", "/admin/modpack/configs/batch", {.status = 200, .body = c.answer, .times = 1});
    auto reply = w.app->call("admin_save_config", {{"path", "a.json"}, {"content", "{}"}});
    // The result column holds the message of a failure or the compact JSON of a success.
    EXPECT_EQ(reply.ok ? write_json_compact(reply.value) : message_of(reply), c.result) << c.answer;
  }
}
