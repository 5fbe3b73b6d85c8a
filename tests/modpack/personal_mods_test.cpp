// Personal mods through the commands, as the page calls them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/settings.hpp"
#include "kit/file_faults.hpp"
#include "kit/stderr_capture.hpp"
#include "modpack/personal_mods.hpp"
#include "staff_world.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
namespace fs = std::filesystem;

namespace {

// Drives the personal mod commands through StaffWorld's app and checks both the JSON reply and
// what is left on disk. A test usually builds jars with jar(), installs them with w.put() or
// offers them from outside with w.source(), calls a command, then compares the reply and the names
// or bytes in w.folder(). Tests share no state, since those that need a world build their own. The
// last ones call the launch helpers and the file name rule directly, without a command.
const Json kStaffOnlyError{{"kind", "operation_failed"}, {"message", "Les mods personnels sont réservés au staff."}};

// With minecraft and requires_ left empty, a jar gives no issue in the replies below, so a test
// names them only when it wants one.
std::string jar(const std::string& id, const std::string& name, const std::string& version, const std::string& minecraft = "",
                const std::vector<std::string>& requires_ = {}) {
  return mod_jar(fabric_mod(id, name, version, minecraft, requires_));
}

std::uint64_t size_of(const std::string& bytes) { return bytes.size(); }

fs::path sparse_file(const fs::path& path, off_t size) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  // Extends the empty file to its length without writing data, so the size limit can be tested
  // without producing 512 MB of content.
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  return path;
}

}  // namespace

// Ten paths go in: four mods are kept, five are refused with a message and one is removed because
// the modpack provides it. Refusals don't make the command fail, so reply.ok stays true.
TEST(AddPersonalMods, MixedSourcesGiveTheExactReply) {
  StaffWorld w;
  const std::string zoom = jar("zoomify", "Zoomify", "2.14.0", "1.21.x");
  const std::string map = jar("mapmod", "Carte du monde", "1.4.2", ">=1.21");
  // Of the three requirements only cloth-config is reported. sodium counts as present even though
  // the copy added in this same call is removed, because the modpack has its own.
  const std::string addon = jar("addon", "Addon d'équipe", "0.3.0", "", {"cloth-config", "fabric-api", "sodium"});
  const std::string old = jar("oldmod", "Ancien mod", "1.0.0", "1.20.6");
  // Offered below as sodium-copy.jar, so the match with the modpack's mod can't come from the file
  // name.
  const std::string provided = jar("sodium", "Sodium", "0.6.0");
  // Installed in disabled form, so the mapmod.jar added below must land under this name and be
  // reported with enabled false.
  w.put("mapmod.jar.disabled", "an older jar");
  // A folder with a jar's name must get the same "introuvable" message as a path that doesn't
  // exist.
  fs::create_directories(w.sources.path() / "dossier.jar");

  // huge.jar is one byte over the limit: 512 * 1024 * 1024 = 536,870,912. .hidden.jar is not
  // created on disk, yet the reply calls it "not a .jar" rather than missing, so the name is
  // judged before the file is looked up.
  std::vector<std::string> paths = {
      w.source("Zoom.JAR", zoom).string(),
      w.source("notes.zip", "PK").string(),
      (w.sources.path() / "dossier.jar").string(),
      sparse_file(w.sources.path() / "huge.jar", 536'870'913).string(),
      w.source("mapmod.jar", map).string(),
      w.source("sodium-copy.jar", provided).string(),
      w.source("addon.jar", addon).string(),
      w.source("old.jar", old).string(),
      (w.sources.path() / "absent.jar").string(),
      (w.sources.path() / ".hidden.jar").string(),
  };
  auto reply = w.app.call("add_personal_mods", Json{{"paths", paths}});
  ASSERT_TRUE(reply.ok) << reply.value;

  // Sorted by file name ignoring case: addon, mapmod, old, Zoom. Sorting by display name would put
  // "Ancien mod" before "Carte du monde".
  Json expected_mods = Json::array({
      personal_mod("addon.jar", "Addon d'équipe", "0.3.0", size_of(addon), true,
                   {"Nécessite cloth-config, absent du modpack et de vos mods."}),
      personal_mod("mapmod.jar", "Carte du monde", "1.4.2", size_of(map), false),
      personal_mod("old.jar", "Ancien mod", "1.0.0", size_of(old), true,
                   {"Prévu pour Minecraft 1.20.6, le modpack est en 1.21.1."}),
      personal_mod("Zoom.JAR", "Zoomify", "2.14.0", size_of(zoom), true),
  });
  // Errors follow the order of the paths given, unlike the mods, and removed holds the display
  // name rather than the file name.
  Json expected = Json{{"mods", expected_mods},
                       {"errors", Json::array({"notes.zip : ce n'est pas un fichier .jar.", "dossier.jar : fichier introuvable.",
                                               "huge.jar : fichier trop volumineux (512 Mo maximum).",
                                               "absent.jar : fichier introuvable.",
                                               ".hidden.jar : ce n'est pas un fichier .jar."})},
                       {"removed", Json::array({"Sodium"})}};
  EXPECT_EQ(reply.value, expected);
  // The disabled copy was replaced and stays disabled; no enabled twin appeared.
  EXPECT_EQ(read_file(w.folder() / "mapmod.jar.disabled"), map);
  // Plain byte order here, so the capital Z comes first, unlike in the reply. sodium-copy.jar must
  // be gone.
  EXPECT_EQ(folder_names(w.folder()),
            (std::vector<std::string>{"Zoom.JAR", "addon.jar", "mapmod.jar.disabled", "old.jar"}));
}

TEST(AddPersonalMods, WithoutASessionTheProvidedModStaysAndNoIssueIsComputed) {
  StaffWorld w(true, false);
  // This jar would be both removed and flagged for 1.20.6 if the modpack were known. Without a
  // session neither happens, and the check on /modpack shows that it isn't even asked for.
  const std::string provided = jar("sodium", "Sodium", "0.6.0", "1.20.6");
  auto reply = w.app.call("add_personal_mods", Json{{"paths", {w.source("sodium.jar", provided).string()}}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, (Json{{"mods", Json::array({personal_mod("sodium.jar", "Sodium", "0.6.0", size_of(provided), true)})},
                               {"errors", Json::array()},
                               {"removed", Json::array()}}));
  EXPECT_TRUE(w.world.requests_to("/modpack").empty());
}

// Source and destination are the same file: a copy that emptied the destination first would
// destroy the bytes it is about to read.
TEST(AddPersonalMods, AddingAFileOntoItselfLeavesItIntact) {
  StaffWorld w;
  const std::string bytes = jar("zoomify", "Zoomify", "2.14.0");
  w.put("zoomify.jar", bytes);
  auto reply = w.app.call("add_personal_mods", Json{{"paths", {(w.folder() / "zoomify.jar").string()}}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value["errors"], Json::array());
  EXPECT_EQ(read_file(w.folder() / "zoomify.jar"), bytes);
}

TEST(AddPersonalMods, AReplacedJarIsANewFileRenamedOverTheOld) {
  // A second link to the old jar keeps the old bytes: the copy never writes into the file in
  // place, so a copy that stops half-way cannot leave a truncated jar under the mod's name.
  StaffWorld w;
  const std::string old_bytes = jar("zoomify", "Zoomify", "2.13.0");
  const std::string new_bytes = jar("zoomify", "Zoomify", "2.14.0");
  // The source is called zoomify.jar in both rounds, so the second one checks that the disabled
  // copy is found and replaced under its own name.
  for (const char* name : {"zoomify.jar", "zoomify.jar.disabled"}) {
    fs::remove_all(w.folder());
    w.put(name, old_bytes);
    TempDir elsewhere;
    // Both names share one inode, so a write in place would show up in kept.jar. Hard links can't
    // cross file systems, so the temporary folder and the app's data must be on the same one, or
    // this call throws.
    fs::create_hard_link(w.folder() / name, elsewhere.path() / "kept.jar");
    write_file(elsewhere.path() / "zoomify.jar", new_bytes);
    auto reply = w.app.call("add_personal_mods", Json{{"paths", {(elsewhere.path() / "zoomify.jar").string()}}});
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(reply.value["errors"], Json::array()) << name;
    EXPECT_EQ(read_file(w.folder() / name), new_bytes) << name;
    EXPECT_EQ(read_file(elsewhere.path() / "kept.jar"), old_bytes) << name;
    // One name left means that no temporary file remains and that no enabled twin stands beside
    // the disabled jar.
    EXPECT_EQ(folder_names(w.folder()), std::vector<std::string>{name}) << name;
  }
}

TEST(AddPersonalMods, TheFolderKeepsItsLinksModesReadOnlyJarsAndLookAlikes) {
  StaffWorld w;
  const std::string old_bytes = jar("zoomify", "Zoomify", "2.13.0");
  const std::string new_bytes = jar("zoomify", "Zoomify", "2.14.0");
  // A jar shared with another instance through a link, of its own mode; a file of the player
  // named as a temporary would be.
  TempDir shared;
  write_file(shared.path() / "zoomify.jar", old_bytes);
  fs::permissions(shared.path() / "zoomify.jar", fs::perms(0640));
  fs::create_directories(w.folder());
  // Renaming a new file onto this path would replace the link itself. The new bytes must reach the
  // link's target instead, which the checks below read in the shared folder.
  fs::create_symlink(shared.path() / "zoomify.jar", w.folder() / "zoomify.jar");
  // The copy must neither overwrite nor delete this file, so it can't count on a fixed temporary
  // name being free.
  w.put(".zoomify.jar.part", "du joueur");
  auto reply = w.app.call("add_personal_mods", Json{{"paths", {w.source("zoomify.jar", new_bytes).string()}}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value["errors"], Json::array());
  EXPECT_TRUE(fs::is_symlink(w.folder() / "zoomify.jar"));
  EXPECT_EQ(read_file(shared.path() / "zoomify.jar"), new_bytes);
  // A new file would get a default mode, so the old jar's mode has to be carried over to its
  // replacement.
  EXPECT_EQ(fs::status(shared.path() / "zoomify.jar").permissions(), fs::perms(0640));
  EXPECT_EQ(folder_names(shared.path()), std::vector<std::string>{"zoomify.jar"});
  EXPECT_EQ(read_file(w.folder() / ".zoomify.jar.part"), "du joueur");

  // A jar the player made read-only stays as it is; the reply names it.
  w.put("pinned.jar", old_bytes);
  // A rename needs write permission on the folder, not on the file it replaces, so this mode alone
  // would not stop the replacement.
  fs::permissions(w.folder() / "pinned.jar", fs::perms(0444));
  reply = w.app.call("add_personal_mods", Json{{"paths", {w.source("pinned.jar", new_bytes).string()}}});
  ASSERT_TRUE(reply.ok) << reply.value;
  ASSERT_EQ(reply.value["errors"].size(), 1u) << reply.value;
  // Only the file name prefix is checked, which leaves the wording of the reason free.
  EXPECT_TRUE(reply.value["errors"][0].get<std::string>().starts_with("pinned.jar : ")) << reply.value;
  EXPECT_EQ(read_file(w.folder() / "pinned.jar"), old_bytes);
  EXPECT_EQ(folder_names(w.folder()), (std::vector<std::string>{".zoomify.jar.part", "pinned.jar", "zoomify.jar"}));
}

TEST(PersonalMods, ANonStaffPlayerIsRefusedEverywhereAndNoFolderIsCreated) {
  StaffWorld w(false);
  // Every command here must be refused before it acts. The checks after the loop look for the
  // traces they could leave: a created folder, an opened path, a file dialog or a changed setting.
  const std::pair<const char*, Json> calls[] = {
      {"list_personal_mods", Json::object()},
      {"add_personal_mods", Json{{"paths", {w.source("a.jar", jar("a", "A", "1")).string()}}}},
      {"pick_personal_mods", Json::object()},
      {"remove_personal_mod", Json{{"file", "a.jar"}}},
      {"set_personal_mod_enabled", Json{{"file", "a.jar"}, {"enabled", false}}},
      {"open_personal_mods_folder", Json::object()},
      {"disable_personal_mods_after_crash", Json{{"files", Json::array()}}},
      {"check_personal_mod_updates", Json::object()},
      {"update_personal_mods", Json{{"files", {"a.jar"}}}},
  };
  StderrCapture stderr_capture;
  for (const auto& [name, args] : calls) {
    auto reply = w.app.call(name, args);
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.value, kStaffOnlyError) << name;
  }
  EXPECT_FALSE(fs::exists(w.folder()));
  EXPECT_TRUE(w.app.opener().opened().empty());
  EXPECT_TRUE(w.app.dialogs().requests().empty());
  // The empty list sent to disable_personal_mods_after_crash would have turned this off for a
  // staff member.
  EXPECT_TRUE(load_settings(w.app.context().folders).personalModsEnabled);
  EXPECT_NE(stderr_capture.text().find("[jeu] mods personnels : grade staff absent\n"), std::string::npos);
}

TEST(PersonalMods, ListEnableDisableAndRemove) {
  StaffWorld w;
  // Listing before the folder exists gives an empty array and must not create it.
  EXPECT_EQ(w.app.call("list_personal_mods").value, Json::array());
  EXPECT_FALSE(fs::exists(w.folder()));

  const std::string sodium_extra = jar("sodium-extra", "Sodium Extra", "0.6.0");
  w.put("sodium-extra.jar", sodium_extra);
  // A jar that can't be read is still listed, so the player can manage it: its name comes from the
  // file name, its version is null and its size is the 9 bytes written here.
  w.put("Beta.jar.disabled", "not a zip");
  w.put("readme.txt", "texte");
  // The .disabled suffix must be in lower case, whereas the .jar extension is accepted in either
  // case.
  w.put("UPPER.jar.DISABLED", "ignored");
  fs::create_directories(w.folder() / "sub.jar");
  // The link points to a valid jar and is still left out of the list, as is the folder sub.jar.
  fs::create_symlink(w.folder() / "sodium-extra.jar", w.folder() / "link.jar");

  Json listed = w.app.call("list_personal_mods").value;
  EXPECT_EQ(listed, Json::array({personal_mod("Beta.jar", "Beta", nullptr, 9, false),
                                 personal_mod("sodium-extra.jar", "Sodium Extra", "0.6.0", size_of(sodium_extra), true)}));

  // Enabling an enabled mod, or a missing one, is no error; bad names are ignored.
  for (Json args : {Json{{"file", "sodium-extra.jar"}, {"enabled", true}}, Json{{"file", "absent.jar"}, {"enabled", false}},
                    Json{{"file", "../sodium-extra.jar"}, {"enabled", false}}}) {
    auto reply = w.app.call("set_personal_mod_enabled", args);
    EXPECT_TRUE(reply.ok);
    // Had "../sodium-extra.jar" been cut down to its last part, the mod would now be disabled and
    // the list would differ.
    EXPECT_EQ(reply.value, listed);
  }
  auto disabled = w.app.call("set_personal_mod_enabled", Json{{"file", "sodium-extra.jar"}, {"enabled", false}});
  // Index 1 still holds, because the list goes by the name without .disabled and toggling a mod
  // doesn't move it.
  EXPECT_EQ(disabled.value[1]["enabled"], false);
  EXPECT_TRUE(fs::exists(w.folder() / "sodium-extra.jar.disabled"));
  auto enabled = w.app.call("set_personal_mod_enabled", Json{{"file", "Beta.jar"}, {"enabled", true}});
  EXPECT_EQ(enabled.value[0]["enabled"], true);

  // On disk the jar is now sodium-extra.jar.disabled: callers give the plain name and either form
  // is removed.
  auto removed = w.app.call("remove_personal_mod", Json{{"file", "sodium-extra.jar"}});
  EXPECT_EQ(removed.value, Json::array({personal_mod("Beta.jar", "Beta", nullptr, 9, true)}));
  EXPECT_TRUE(w.app.call("remove_personal_mod", Json{{"file", ".."}}).ok);
  EXPECT_TRUE(fs::exists(w.folder() / "readme.txt"));
}

TEST(PersonalMods, CrashCommandDisablesNamedModsOrTurnsTheFeatureOff) {
  StaffWorld w;
  w.put("a.jar", jar("a-mod", "A", "1"));
  w.put("b.jar", jar("b-mod", "B", "1"));
  // Only a.jar is acted on. The missing file and the path with a folder part are skipped without
  // error, so b.jar stays enabled.
  EXPECT_TRUE(w.app.call("disable_personal_mods_after_crash", Json{{"files", {"a.jar", "absent.jar", "../b.jar"}}}).ok);
  EXPECT_EQ(folder_names(w.folder()), (std::vector<std::string>{"a.jar.disabled", "b.jar"}));
  EXPECT_TRUE(load_settings(w.app.context().folders).personalModsEnabled);

  // An empty list means that no mod was singled out, so the whole feature is switched off in the
  // settings and the files stay as they are.
  auto reply = w.app.call("disable_personal_mods_after_crash", Json{{"files", Json::array()}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, Json(nullptr));
  EXPECT_FALSE(load_settings(w.app.context().folders).personalModsEnabled);
  EXPECT_EQ(folder_names(w.folder()), (std::vector<std::string>{"a.jar.disabled", "b.jar"}));
}

TEST(PersonalMods, OpenFolderCreatesItAndPickAddsTheChosenJars) {
  StaffWorld w;
  EXPECT_EQ(w.app.call("open_personal_mods_folder").value, Json(nullptr));
  EXPECT_TRUE(fs::is_directory(w.folder()));
  EXPECT_EQ(w.app.opener().opened(), (std::vector<std::string>{w.folder().string()}));
  // From here on the opener fails, and the reply must carry the player's message rather than "no
  // handler".
  w.app.opener().behaviour = [](const std::string&) { return std::expected<void, std::string>(std::unexpected("no handler")); };
  EXPECT_EQ(w.app.call("open_personal_mods_folder").value["message"], "Impossible d'ouvrir le dossier.");

  // Cancelled: null.
  EXPECT_EQ(w.app.call("pick_personal_mods").value, Json(nullptr));
  auto requests = w.app.dialogs().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].multiple);
  EXPECT_EQ(requests[0].title, "");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "Mods Fabric (.jar)");
  EXPECT_EQ(requests[0].filters[0].extensions, (std::vector<std::string>{"jar"}));

  // The picked path goes through the same adding step, so the reply has the shape of
  // add_personal_mods.
  w.app.dialogs().answer(std::vector<fs::path>{w.source("zoomify.jar", jar("zoomify", "Zoomify", "2.14.0"))});
  auto picked = w.app.call("pick_personal_mods");
  ASSERT_TRUE(picked.ok) << picked.value;
  EXPECT_EQ(picked.value["mods"][0]["name"], "Zoomify");

  w.app.dialogs().answer(std::unexpected(std::string("no portal")));
  EXPECT_EQ(w.app.call("pick_personal_mods").value["message"], "Impossible d'ouvrir le sélecteur de fichiers.");
}

TEST(PersonalMods, LaunchHelpers) {
  StaffWorld w;
  // No argument is given while the folder is missing, and none while it holds only disabled jars.
  // One enabled jar is enough, and the argument then names the folder, not the jar. Both flags
  // must be true.
  EXPECT_EQ(fabric_add_mods_arg(w.game(), true, true), std::nullopt);
  w.put("a.jar.disabled", jar("a-mod", "A", "1"));
  EXPECT_EQ(fabric_add_mods_arg(w.game(), true, true), std::nullopt);
  w.put("b.jar", jar("b-mod", "B", "1"));
  EXPECT_EQ(fabric_add_mods_arg(w.game(), true, true), "-Dfabric.addMods=" + w.folder().string());
  EXPECT_EQ(fabric_add_mods_arg(w.game(), true, false), std::nullopt);
  EXPECT_EQ(fabric_add_mods_arg(w.game(), false, true), std::nullopt);

  w.put("c.jar", jar("c-mod", "", "1"));
  w.put("notes.txt", jar("a-mod", "Zèbre", "1"));
  // The sweep goes by the id inside the file, not by its name, so a.jar.disabled and notes.txt are
  // removed too. Ids match case exactly, so B-MOD leaves b-mod alone. A mod with an empty name is
  // reported by its id, and the result is in byte order: "A", "Zèbre", "c-mod".
  EXPECT_EQ(remove_mods_provided_by_modpack(w.folder(), {"a-mod", "c-mod", "B-MOD"}),
            (std::vector<std::string>{"A", "Zèbre", "c-mod"}));
  EXPECT_EQ(folder_names(w.folder()), (std::vector<std::string>{"b.jar"}));
  EXPECT_TRUE(remove_mods_provided_by_modpack(w.folder() / "absent", {"b-mod"}).empty());
}

TEST(PersonalMods, TheLaunchSweepReadsOnlyRegularModFilesAndNeverWaits) {
  // A FIFO named like a mod would hold the launch until something wrote into it.
  StaffWorld w;
  w.put("provided.jar", jar("a-mod", "A", "1"));
  w.put("own.jar", jar("b-mod", "B", "1"));
  ASSERT_EQ(::mkfifo((w.folder() / "tube.jar").c_str(), 0644), 0);
  fs::create_symlink(w.folder() / "tube.jar", w.folder() / "to-tube.jar");
  // /dev/zero has no end, so reading it as a jar would never finish. Like the FIFO, it must be
  // ruled out by file type before any read.
  fs::create_symlink("/dev/zero", w.folder() / "zero.jar");
  fs::create_directory(w.folder() / "folder.jar");
  std::vector<std::string> removed;
  EXPECT_FALSE(waited_on_fifo(w.folder() / "tube.jar", [&] { removed = remove_mods_provided_by_modpack(w.folder(), {"a-mod"}); }));
  EXPECT_EQ(removed, std::vector<std::string>{"A"});
  EXPECT_EQ(folder_names(w.folder()), (std::vector<std::string>{"folder.jar", "own.jar", "to-tube.jar", "tube.jar", "zero.jar"}));
}

TEST(PersonalMods, FileNameRule) {
  // The limit is 150 bytes with the extension: 146 + 4 passes, 147 + 4 = 151 doesn't. The name
  // with a NUL is built with its length, 11, because a plain literal would stop at "up".
  const std::pair<std::string, bool> cases[] = {
      {"sodium.jar", true},       {"Zoom.JAR", true},      {"mon mod (1).jar", true}, {"modé.jar", true},
      {std::string(146, 'a') + ".jar", true},              {std::string(147, 'a') + ".jar", false},
      {".jar", false},            {".hidden.jar", false},  {"a/b.jar", false},        {"a\\b.jar", false},
      {"c:b.jar", false},         {"mod.zip", false},      {"jar", false},            {"", false},
      // Control characters: a NUL would cut the name short on its way to the system.
      {std::string("up\0date.jar", 11), false}, {"mod\n.jar", false}, {"mod\t.jar", false},
      {"mod\r.jar", false},      {"\x1b[31m.jar", false}, {"mod\x7f.jar", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_mod_file_name(name), valid) << name;
}
