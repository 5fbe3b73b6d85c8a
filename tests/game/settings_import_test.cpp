// The import commands, called by name as the page calls them, over a fake home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/launcher_log.hpp"
#include "game/settings_import.hpp"
#include "install/options_file.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/file_faults.hpp"
#include "kit/headless_app.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

struct ImportWorld {
  ImportWorld() {
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("USERPROFILE");
  }
  TempDir home;
  HeadlessApp app;
  std::filesystem::path minecraft() const { return home.path() / ".minecraft"; }
  std::filesystem::path instance() const { return app.data_dir() / "game" / "instance"; }
};

Json refusal(const std::string& message) { return Json{{"kind", "operation_failed"}, {"message", message}}; }

// An import's answer: the copied-item labels, and the files left out with why.
Json report(Json items, Json left_out = Json::array()) { return Json{{"items", items}, {"leftOut", left_out}}; }
// A file name as the sentences show it: set apart, so that its own direction stays inside.
std::string iso(const std::string& name) { return "\u2068" + name + "\u2069"; }

}  // namespace

TEST(SettingsImport, FullImportCopiesOptionsConfigurationAndNewShaders) {
  ImportWorld w;
  write_file(w.minecraft() / "options.txt", "fov:90\n");
  for (int i = 0; i < 8; ++i) write_file(w.minecraft() / "config" / ("mod" + std::to_string(i) + ".json"), "{}");
  for (int i = 0; i < 3; ++i) write_file(w.minecraft() / "config/sodium" / ("part" + std::to_string(i) + ".toml"), "a=1");
  write_file(w.minecraft() / "config/sodium/fabric_loader_dependencies.json", "{}");
  std::filesystem::create_directories(w.minecraft() / "config/empty/deeper");
  std::filesystem::create_symlink("/etc/hostname", w.minecraft() / "config/link.json");
  std::filesystem::create_directory_symlink("/etc", w.minecraft() / "config/linked-folder");
  write_file(w.minecraft() / "shaderpacks/Complementary.zip", "new pack");
  write_file(w.minecraft() / "shaderpacks/BSL.zip", "source pack");
  write_file(w.instance() / "shaderpacks/BSL.zip", "existing pack");
  write_file(w.instance() / "options.txt", "fov:70\n");
  // A reader holding the old file keeps it whole: the copy is made beside and renamed.
  std::filesystem::create_hard_link(w.instance() / "options.txt", w.instance() / "options.before");

  auto reply = w.app.call("import_from_source", Json{{"id", "minecraft"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, report(Json::array({"Options et touches", "Configuration des mods (11)", "Shaders (1)"})));
  EXPECT_EQ(read_file(w.instance() / "options.txt"), "fov:90\n");
  EXPECT_EQ(read_file(w.instance() / "options.before"), "fov:70\n");
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "options.txt.tmp"));
  EXPECT_EQ(read_file(w.instance() / "shaderpacks/BSL.zip"), "existing pack");
  EXPECT_EQ(read_file(w.instance() / "shaderpacks/Complementary.zip"), "new pack");
  EXPECT_TRUE(std::filesystem::exists(w.instance() / "config/sodium/part2.toml"));
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "config/sodium/fabric_loader_dependencies.json"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(w.instance() / "config/link.json")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(w.instance() / "config/linked-folder")));
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "config/empty"));
}

// A file larger than its kind's bound (sparse here, so it costs nothing to make) is left out,
// not copied byte by byte; the rest of the import goes on, and the answer names each file left
// out and why, for the page to show.
TEST(SettingsImport, FilesLargerThanTheirKindsBoundAreLeftOutAndNamed) {
  ImportWorld w;
  auto sparse = [](const std::filesystem::path& file, std::uintmax_t size) {
    write_file(file, "");
    std::filesystem::resize_file(file, size);
  };
  sparse(w.minecraft() / "options.txt", kMaxOptionsFileBytes + 1);
  write_file(w.minecraft() / "config/sodium.json", "{}");
  sparse(w.minecraft() / "config/cache/huge.json", kMaxImportedConfigBytes + 1);
  sparse(w.minecraft() / "config/at-the-bound.json", kMaxImportedConfigBytes);
  write_file(w.minecraft() / "shaderpacks/BSL.zip", "pack");
  sparse(w.minecraft() / "shaderpacks/Huge.zip", kMaxImportedShaderPackBytes + 1);
  write_file(w.instance() / "options.txt", "fov:70\n");

  auto reply = w.app.call("import_from_source", Json{{"id", "minecraft"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, report(Json::array({"Configuration des mods (2)", "Shaders (1)"}),
                                Json::array({iso("options.txt") + " (plus de 4 Mo)", iso("config/cache/huge.json") + " (plus de 16 Mo)",
                                             iso("shaderpacks/Huge.zip") + " (plus de 512 Mo)"})));
  EXPECT_EQ(read_file(w.instance() / "options.txt"), "fov:70\n");
  EXPECT_EQ(read_file(w.instance() / "config/sodium.json"), "{}");
  EXPECT_EQ(std::filesystem::file_size(w.instance() / "config/at-the-bound.json"), kMaxImportedConfigBytes);
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "config/cache"));
  EXPECT_EQ(read_file(w.instance() / "shaderpacks/BSL.zip"), "pack");
  EXPECT_EQ(folder_names(w.instance() / "shaderpacks"), std::vector<std::string>{"BSL.zip"});

  // Only files too large: not "nothing to import", but what was left out and why.
  std::filesystem::remove(w.minecraft() / "config/sodium.json");
  std::filesystem::remove(w.minecraft() / "config/at-the-bound.json");
  std::filesystem::remove(w.minecraft() / "shaderpacks/BSL.zip");
  std::filesystem::remove_all(w.instance());
  reply = w.app.call("import_from_source", Json{{"id", "minecraft"}});
  EXPECT_EQ(reply.value, refusal("Rien n'a été importé. Laissé de côté : " + iso("options.txt") + " (plus de 4 Mo), " +
                                 iso("config/cache/huge.json") + " (plus de 16 Mo), " + iso("shaderpacks/Huge.zip") +
                                 " (plus de 512 Mo)."));
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "config"));
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "shaderpacks"));
}

TEST(SettingsImport, NamesEndingInTmpAreFilesLikeAnyOther) {
  // The copies go through temporaries no real file can be named after: a source file called
  // like one is copied and counted, and a player's file called like one is neither truncated
  // nor renamed over anything.
  ImportWorld w;
  write_file(w.minecraft() / "config/mod.json", "{\"a\": 1}");
  write_file(w.minecraft() / "config/mod.json.tmp", "brouillon du mod");
  write_file(w.minecraft() / "shaderpacks/pack.zip", "pack de la source");
  write_file(w.instance() / "shaderpacks/pack.zip.tmp", "pack du joueur");

  auto reply = w.app.call("import_from_source", Json{{"id", "minecraft"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, report(Json::array({"Configuration des mods (2)", "Shaders (1)"})));
  EXPECT_EQ(folder_names(w.instance() / "config"), (std::vector<std::string>{"mod.json", "mod.json.tmp"}));
  EXPECT_EQ(read_file(w.instance() / "config/mod.json"), "{\"a\": 1}");
  EXPECT_EQ(read_file(w.instance() / "config/mod.json.tmp"), "brouillon du mod");
  EXPECT_EQ(folder_names(w.instance() / "shaderpacks"), (std::vector<std::string>{"pack.zip", "pack.zip.tmp"}));
  EXPECT_EQ(read_file(w.instance() / "shaderpacks/pack.zip"), "pack de la source");
  EXPECT_EQ(read_file(w.instance() / "shaderpacks/pack.zip.tmp"), "pack du joueur");
}

TEST(SettingsImport, TemporariesLeftInTheSourceAreNotImported) {
  // What another launcher's writer left mid-write is no setting of the player's: it is neither
  // copied nor counted, wherever it lies. Names that only look close are files like any other.
  ImportWorld w;
  write_file(w.minecraft() / "config/mod.json", "{}");
  for (const char* name : {"mod.json.tmp-4242-0", "sodium/options.json.tmp-1-17"})
    write_file(w.minecraft() / "config" / name, "à moitié écrit");
  write_file(w.minecraft() / "config/sodium/options.json", "{}");
  write_file(w.minecraft() / "config/notes.tmp-1", "du joueur");
  write_file(w.minecraft() / "shaderpacks/pack.zip.tmp-99-3", "à moitié copié");
  write_file(w.minecraft() / "shaderpacks/pack.zip", "pack");

  auto reply = w.app.call("import_from_source", Json{{"id", "minecraft"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, report(Json::array({"Configuration des mods (3)", "Shaders (1)"})));
  EXPECT_EQ(folder_names(w.instance() / "config"), (std::vector<std::string>{"mod.json", "notes.tmp-1", "sodium"}));
  EXPECT_EQ(folder_names(w.instance() / "config/sodium"), std::vector<std::string>{"options.json"});
  EXPECT_EQ(folder_names(w.instance() / "shaderpacks"), std::vector<std::string>{"pack.zip"});
}

TEST(SettingsImport, NamesWithControlCharactersAreLeftOut) {
  ImportWorld w;
  write_file(w.minecraft() / "config/mod.json", "{}");
  write_file(w.minecraft() / "config/a\nb.json", "{}");
  write_file(w.minecraft() / "config/dossier\x01/c.json", "{}");
  write_file(w.minecraft() / "shaderpacks/pack\x7f.zip", "pack");

  auto reply = w.app.call("import_from_source", Json{{"id", "minecraft"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, report(Json::array({"Configuration des mods (1)"})));
  EXPECT_EQ(folder_names(w.instance() / "config"), (std::vector<std::string>{"mod.json"}));
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "shaderpacks"));
}

TEST(SettingsImport, ALinkedOptionsFileStaysALinkAndAReadOnlyOneIsKept) {
  ImportWorld w;
  write_file(w.minecraft() / "options.txt", "fov:90\n");
  // Options shared between instances through a link: the shared file takes the import.
  auto shared = w.home.path() / "partagé/options.txt";
  write_file(shared, "fov:70\n");
  std::filesystem::permissions(shared, std::filesystem::perms(0640));
  std::filesystem::create_directories(w.instance());
  std::filesystem::create_symlink(shared, w.instance() / "options.txt");
  ASSERT_EQ(read_file(w.instance() / "options.txt"), "fov:70\n");
  auto reply = w.app.call("import_from_source", Json{{"id", "minecraft"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_TRUE(std::filesystem::is_symlink(w.instance() / "options.txt"));
  EXPECT_EQ(read_file(shared), "fov:90\n");
  EXPECT_EQ(std::filesystem::status(shared).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(folder_names(shared.parent_path()), std::vector<std::string>{"options.txt"});

  // Options the player made read-only are left as they are, and the import says it failed.
  std::filesystem::remove(w.instance() / "options.txt");
  write_file(w.instance() / "options.txt", "fov:70\n");
  std::filesystem::permissions(w.instance() / "options.txt", std::filesystem::perms(0444));
  reply = w.app.call("import_from_source", Json{{"id", "minecraft"}});
  EXPECT_EQ(reply.value, refusal("La copie des réglages a échoué."));
  EXPECT_EQ(read_file(w.instance() / "options.txt"), "fov:70\n");
  EXPECT_EQ(std::filesystem::status(w.instance() / "options.txt").permissions(), std::filesystem::perms(0444));
  EXPECT_EQ(folder_names(w.instance()), std::vector<std::string>{"options.txt"});
}

TEST(SettingsImport, NothingToImport) {
  ImportWorld w;
  write_file(w.minecraft() / "config/fabric_loader_dependencies.json", "{}");
  auto reply = w.app.call("import_from_source", Json{{"id", "minecraft"}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, refusal("Rien à importer : ni options, ni configuration de mods, ni shaders."));
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "config"));
}

TEST(SettingsImport, OtherLaunchersGiveTheirOptionsFileOnly) {
  ImportWorld w;
  auto instance = w.home.path() / ".local/share/PrismLauncher/instances/Fabric/.minecraft";
  write_file(instance / "options.txt", "guiScale:3\n");
  write_file(instance / "config/mod.json", "{}");
  write_file(instance / "shaderpacks/pack.zip", "pack");
  auto detected = w.app.call("detect_import_sources");
  ASSERT_TRUE(detected.ok);
  EXPECT_EQ(detected.value, Json::array({Json{{"id", "prism"}, {"label", "Prism Launcher"}, {"full", false}}}));
  auto reply = w.app.call("import_from_source", Json{{"id", "prism"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, report(Json::array({"Options et touches"})));
  EXPECT_EQ(read_file(w.instance() / "options.txt"), "guiScale:3\n");
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "config"));
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "shaderpacks"));
}

TEST(SettingsImport, AnOptionsFileThatIsNoRegularFileOrTooLargeIsRefusedWithoutWaiting) {
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path& options)> make;
    bool copied;
    std::string refused = "La copie des réglages a échoué.";
  } rows[] = {
      {"a FIFO", [](const auto& o) { ASSERT_EQ(::mkfifo(o.c_str(), 0644), 0); }, false},
      {"a link to a device", [](const auto& o) { std::filesystem::create_symlink("/dev/null", o); }, false},
      // The player learns which file, and why.
      {"larger than the bound", [](const auto& o) { write_file(o, std::string(kMaxOptionsFileBytes + 1, 'x')); }, false,
       "Rien n'a été importé. Laissé de côté : " + iso("options.txt") + " (plus de 4 Mo)."},
      {"as large as the bound", [](const auto& o) { write_file(o, std::string(kMaxOptionsFileBytes, 'x')); }, true},
  };
  for (bool from_dialog : {false, true}) {
    for (const auto& row : rows) {
      ImportWorld w;
      auto options = w.home.path() / ".local/share/PrismLauncher/instances/Fabric/options.txt";
      std::filesystem::create_directories(options.parent_path());
      row.make(options);
      write_file(w.instance() / "options.txt", "guiScale:2\n");
      if (from_dialog) w.app.dialogs().answer(std::vector<std::filesystem::path>{options});
      Reply reply;
      EXPECT_FALSE(waited_on_fifo(options, [&] {
        reply = from_dialog ? w.app.call("import_options_file") : w.app.call("import_from_source", Json{{"id", "prism"}});
      })) << row.name << " " << from_dialog;
      if (row.copied) {
        EXPECT_EQ(reply.value, report(Json::array({"Options et touches"}))) << row.name << " " << from_dialog;
        EXPECT_EQ(std::filesystem::file_size(w.instance() / "options.txt"), kMaxOptionsFileBytes) << row.name;
      } else {
        EXPECT_EQ(reply.value, refusal(row.refused)) << row.name << " " << from_dialog;
        EXPECT_EQ(read_file(w.instance() / "options.txt"), "guiScale:2\n") << row.name << " " << from_dialog;
      }
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(w.instance())) names.push_back(entry.path().filename());
      EXPECT_EQ(names, std::vector<std::string>{"options.txt"}) << row.name << " " << from_dialog;
    }
  }
}

TEST(SettingsImport, DetectionLogsWhatItFound) {
  ImportWorld w;
  clear_log_buffer();
  ASSERT_EQ(w.app.call("detect_import_sources").value, Json::array());
  EXPECT_EQ(log_buffer_snapshot().back().text, "Reprise des réglages : aucun launcher détecté.");
  std::filesystem::create_directories(w.minecraft());
  write_file(w.home.path() / ".lunarclient/profiles/1.21/options.txt", "a");
  ASSERT_EQ(w.app.call("detect_import_sources").value.size(), 2u);
  EXPECT_EQ(log_buffer_snapshot().back().text,
            "Reprise des réglages, détecté : Minecraft (" + w.minecraft().string() + ") ; Lunar Client (1.21) (" +
                (w.home.path() / ".lunarclient/profiles/1.21/options.txt").string() + ").");
}

TEST(SettingsImport, RefusedWhileTheGameIsBusyAndForUnknownSources) {
  ImportWorld w;
  write_file(w.minecraft() / "options.txt", "fov:90\n");
  for (GamePhase busy : {GamePhase::preparing, GamePhase::running}) {
    w.app.context().runtime.phase = busy;
    clear_log_buffer();
    auto reply = w.app.call("import_from_source", Json{{"id", "minecraft"}});
    EXPECT_EQ(reply.value, refusal("Fermez Minecraft avant d'importer des réglages."));
    EXPECT_EQ(log_buffer_snapshot().size(), 1u);  // only the error line: nothing scanned
    EXPECT_EQ(w.app.call("import_options_file").value, refusal("Fermez Minecraft avant d'importer des réglages."));
    EXPECT_TRUE(w.app.call("detect_import_sources").ok);
  }
  w.app.context().runtime.phase = GamePhase::idle;
  EXPECT_FALSE(std::filesystem::exists(w.instance() / "options.txt"));
  EXPECT_EQ(w.app.call("import_from_source", Json{{"id", "lunar"}}).value, refusal("Ces réglages sont introuvables."));
  EXPECT_EQ(log_buffer_snapshot().back().text, "Erreur : source lunar absente");
}

TEST(SettingsImport, OptionsFileFromTheDialog) {
  ImportWorld w;
  EXPECT_EQ(w.app.call("import_options_file").value, Json(nullptr));  // cancelled
  EXPECT_FALSE(std::filesystem::exists(w.instance()));
  auto picked = w.home.path() / "options-sauvegarde.txt";
  write_file(picked, "lang:fr_fr\n");
  w.app.dialogs().answer(std::vector<std::filesystem::path>{picked});
  auto reply = w.app.call("import_options_file");
  EXPECT_EQ(reply.value, report(Json::array({"Options et touches"})));
  EXPECT_EQ(read_file(w.instance() / "options.txt"), "lang:fr_fr\n");
  auto request = w.app.dialogs().requests().back();
  EXPECT_FALSE(request.multiple);
  EXPECT_EQ(request.title, "");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Options Minecraft (.txt)");
  EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"txt"});

  // A file too large is named as the player chose it.
  write_file(picked, std::string(kMaxOptionsFileBytes + 1, 'x'));
  w.app.dialogs().answer(std::vector<std::filesystem::path>{picked});
  EXPECT_EQ(w.app.call("import_options_file").value,
            refusal("Rien n'a été importé. Laissé de côté : " + iso("options-sauvegarde.txt") + " (plus de 4 Mo)."));
  EXPECT_EQ(read_file(w.instance() / "options.txt"), "lang:fr_fr\n");

  w.app.dialogs().answer(std::unexpected(std::string("portail indisponible")));
  EXPECT_EQ(w.app.call("import_options_file").value, refusal("Impossible d'ouvrir le sélecteur de fichiers."));
}

TEST(SettingsImport, PromptNeededUntilOffered) {
  ImportWorld w;
  EXPECT_EQ(w.app.call("import_prompt_needed").value, Json(true));
  ASSERT_TRUE(w.app.call("mark_import_offered").ok);
  EXPECT_EQ(w.app.call("import_prompt_needed").value, Json(false));
}

TEST(SettingsImport, LunarProfileFollowsTheModpackOfThePlayersChannel) {
  ImportWorld w;
  FakeWorld world;
  world.export_environment();
  FakeModpack modpack(world);
  modpack.export_key();
  HeadlessApp app(test_auth_config(world.base_url()));
  for (const char* name : {"1.21", "1.21.1", "1.22"}) write_file(w.home.path() / ".lunarclient/profiles" / name / "options.txt", "a");
  auto label = [&] { return app.call("detect_import_sources").value.at(0).at("label"); };
  EXPECT_EQ(label(), "Lunar Client (1.22)");  // no session: no target version
  app.context().session.set_session("minecraft-access-token-0123456789");
  EXPECT_EQ(label(), "Lunar Client (1.21.1)");  // the modpack's Minecraft 1.21.1
}
