// Personal-mod updates against the fake Modrinth.
#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "kit/stderr_capture.hpp"
#include "modpack/modrinth.hpp"
#include "staff_world.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The id also serves as the mod's name. The same arguments must give the same bytes each time,
// since jars are looked up by digest and tests compare a file with a second call.
std::string jar_bytes(const std::string& id, const std::string& version) {
  return mod_jar(fabric_mod(id, id, version));
}

// Fills in the one file and the fields a case cares about; the rest keep the fake's defaults,
// among them the release type that the check below expects.
FakeModrinthVersion version(std::string id, std::string project, std::string number, std::vector<std::string> games,
                            std::string date, std::string filename, std::string bytes) {
  return FakeModrinthVersion{.id = std::move(id),
                             .project_id = std::move(project),
                             .version_number = std::move(number),
                             .game_versions = std::move(games),
                             .date_published = std::move(date),
                             .files = {FakeModrinthFile{.filename = std::move(filename), .bytes = std::move(bytes)}}};
}

// Five jars, one per status, against a modpack at 1.21.1.
struct FiveJars {
  // The strings declared below are initialised before this body runs, so it can use them.
  // unknown.jar is left out of the catalogue, which is what makes it unknown.
  explicit FiveJars(StaffWorld& w) {
    w.put("unknown.jar", jar_bytes("inconnu", "1"));
    w.put("uptodate.jar", uptodate);
    w.put("update.jar.disabled", update_old);
    w.put("notyet.jar", notyet);
    w.put("none.jar", none);
    w.modrinth.add(version("UP1", "P-up", "3.0.0", {"1.21.1"}, "2024-05-01T10:00:00Z", "uptodate.jar", uptodate));
    // A newer version exists, but for 1.21.4 alone. As the installed one suits 1.21.1, the jar
    // counts as up to date.
    w.modrinth.add(version("UP2", "P-up", "3.1.0", {"1.21.4"}, "2024-09-01T10:00:00Z", "uptodate-3.1.jar", jar_bytes("up", "3.1")));
    w.modrinth.add(version("UD1", "P-update", "1.0.0", {"1.21.1"}, "2024-01-01T10:00:00Z", "update.jar", update_old));
    w.modrinth.add(version("UD2", "P-update", "1.1.0", {"1.21", "1.21.1"}, "2024-06-01T10:00:00Z", "update-1.1.jar", update_new));
    w.modrinth.add(version("NY1", "P-notyet", "2.0.0", {"1.20.6"}, "2024-01-01T10:00:00Z", "notyet.jar", notyet));
    // Neither this version nor the installed one, made for 1.20.6, names 1.21.1: something newer
    // exists, but not yet for the modpack's Minecraft.
    w.modrinth.add(version("NY2", "P-notyet", "2.1.0", {"1.21.4"}, "2024-08-01T10:00:00Z", "notyet-2.1.jar", jar_bytes("ny", "2.1")));
    // The catalogue holds just the installed version, for 1.20.4, so there is nothing to offer.
    w.modrinth.add(version("NO1", "P-none", "0.9.0", {"1.20.4"}, "2023-12-01T10:00:00Z", "none.jar", none));
  }
  std::string uptodate = jar_bytes("up", "3.0");
  std::string update_old = jar_bytes("ud", "1.0");
  std::string update_new = jar_bytes("ud", "1.1");
  std::string notyet = jar_bytes("ny", "2.0");
  std::string none = jar_bytes("no", "0.9");
};

Version v(std::string id, std::string date) {
  Version out;
  out.id = std::move(id);
  out.date_published = std::move(date);
  return out;
}

}  // namespace

TEST(CheckPersonalModUpdates, FiveJarsGiveTheFiveStatuses) {
  StaffWorld w;
  FiveJars jars(w);
  auto reply = w.app.call("check_personal_mod_updates");
  ASSERT_TRUE(reply.ok) << reply.value;
  const std::string site = w.world.base_url();
  // The entries come in file-name order, and latest is filled only for update and not-yet. For
  // uptodate.jar it stays null although 3.1.0 exists for another Minecraft version.
  Json expected = Json::array({
      Json{{"file", "none.jar"}, {"status", "none"}, {"latest", nullptr}},
      Json{{"file", "notyet.jar"},
           {"status", "not-yet"},
           {"latest", Json{{"version", "2.1.0"}, {"type", "release"}, {"minecraft", {"1.21.4"}}, {"url", site + "/project/P-notyet/version/NY2"}}}},
      Json{{"file", "unknown.jar"}, {"status", "unknown"}, {"latest", nullptr}},
      Json{{"file", "update.jar"},
           {"status", "update"},
           {"latest", Json{{"version", "1.1.0"}, {"type", "release"}, {"minecraft", {"1.21", "1.21.1"}}, {"url", site + "/project/P-update/version/UD2"}}}},
      Json{{"file", "uptodate.jar"}, {"status", "up-to-date"}, {"latest", nullptr}},
  });
  EXPECT_EQ(reply.value, expected);

  // Exactly three requests with every digest; the compatible one filtered on the modpack's version.
  auto current = w.world.requests_to("/v2/version_files");
  auto updates = w.world.requests_to("/v2/version_files/update");
  ASSERT_EQ(current.size(), 1u);
  ASSERT_EQ(updates.size(), 2u);
  auto body = Json::parse(current[0].body);
  EXPECT_EQ(body["algorithm"], "sha1");
  EXPECT_EQ(body["hashes"].size(), 5u);
  // The digests follow the listing order, in which none.jar comes first.
  EXPECT_EQ(body["hashes"][0], hex_encode(sha1(jars.none)));
  // The two update requests may arrive in either order, so they are told apart by their body. One
  // is filtered on 1.21.1 and gives the compatible version; the other asks without a filter, which
  // is how a not-yet version comes to light.
  int filtered = 0;
  for (const auto& r : updates) {
    auto b = Json::parse(r.body);
    EXPECT_EQ(b["loaders"], Json::array({"fabric"}));
    if (b.contains("game_versions")) {
      EXPECT_EQ(b["game_versions"], Json::array({"1.21.1"}));
      ++filtered;
    }
  }
  EXPECT_EQ(filtered, 1);
}

TEST(CheckPersonalModUpdates, FailuresOfTheCommand) {
  StaffWorld w;
  EXPECT_EQ(w.app.call("check_personal_mod_updates").value, Json::array());
  // With no jar in the folder there is nothing to ask, so no request is sent.
  EXPECT_TRUE(w.world.requests_to("/v2/version_files").empty());

  w.put("a.jar", jar_bytes("a", "1"));
  // A failing update call is enough to fail the whole command, not just the entry of one jar.
  w.world.script("POST", "/v2/version_files/update", Scripted{.status = 500, .body = "{}"});
  StderrCapture stderr_capture;
  auto failed = w.app.call("check_personal_mod_updates");
  EXPECT_EQ(failed.value, (Json{{"kind", "operation_failed"}, {"message", "Impossible de vérifier les mises à jour (Modrinth)."}}));
  EXPECT_NE(stderr_capture.text().find("[jeu] Modrinth a répondu 500 Internal Server Error."), std::string::npos);

  // The modpack's Minecraft version is needed to choose among versions, and without a session it
  // cannot be had. The update command refuses in the same way even for an empty list of files, so
  // the version is looked up before the list matters.
  w.app.context().session.clear_session();
  EXPECT_EQ(w.app.call("check_personal_mod_updates").value["message"], "Impossible de connaître la version de Minecraft du modpack.");
  EXPECT_EQ(w.app.call("update_personal_mods", Json{{"files", Json::array()}}).value["message"],
            "Impossible de connaître la version de Minecraft du modpack.");
}

TEST(ModrinthRecords, StatusRuleAndReadableAnswers) {
  // Same publication text, another id: not newer.
  EXPECT_FALSE(newer_version(v("a", "2024-05-01T10:00:00Z"), nullptr));
  Version same_date = v("b", "2024-05-01T10:00:00Z");
  EXPECT_FALSE(newer_version(v("a", "2024-05-01T10:00:00Z"), &same_date));
  Version text_later = v("b", "2024-05-01T10:00:00Z");
  // Dates are compared as text, character by character: 09 sorts before 10 at the hour, and the
  // milliseconds are not reached.
  EXPECT_TRUE(newer_version(v("a", "2024-05-01T09:59:59.999Z"), &text_later));
  Version longer = v("b", "2024-05-01T10:00:00Z.1");
  // The longer text starts with the whole of the shorter one and so sorts after it, though it is
  // not a valid date.
  EXPECT_TRUE(newer_version(v("a", "2024-05-01T10:00:00Z"), &longer));

  // The object is left open, so that each case can add a key before closing both braces.
  const char* base = R"({"id":"a","project_id":"p","version_number":"1","version_type":"release","date_published":"d")";
  EXPECT_TRUE(parse_version_map(std::string(R"({"x":)") + base + "}}"));
  // date_published is missing here. The next three cases fail in turn on a repeated id, a files
  // entry with nothing but a url, and game_versions given as text instead of a list.
  EXPECT_FALSE(parse_version_map(R"({"x":{"id":"a","project_id":"p","version_number":"1","version_type":"release"}})"));
  EXPECT_FALSE(parse_version_map(std::string(R"({"x":)") + base + R"(,"id":"b"}})"));
  EXPECT_FALSE(parse_version_map(std::string(R"({"x":)") + base + R"(,"files":[{"url":"u"}]}})"));
  EXPECT_FALSE(parse_version_map(std::string(R"({"x":)") + base + R"(,"game_versions":"1.21"}})"));
  EXPECT_FALSE(parse_version_map("[]"));
  // The loader filter is added to whatever the base holds, and an empty second argument adds
  // nothing.
  EXPECT_EQ(update_request_body(Json{{"hashes", {"h"}}, {"algorithm", "sha1"}}, Json::object()),
            (Json{{"hashes", {"h"}}, {"algorithm", "sha1"}, {"loaders", {"fabric"}}}));
}

TEST(UpdatePersonalMods, ReplacesADisabledJarKeepingItDisabled) {
  StaffWorld w;
  FiveJars jars(w);
  // Besides the one jar with an update, the list names a jar without one, an unknown jar, a path,
  // an absent file and a repeat. These are passed over without an error, and the repeat causes no
  // second download.
  auto reply = w.app.call("update_personal_mods", Json{{"files", {"update.jar", "notyet.jar", "unknown.jar", "a/b.jar", "absent.jar", "update.jar"}}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value["updated"], Json::array({"update.jar"}));
  EXPECT_EQ(reply.value["errors"], Json::array());
  EXPECT_EQ(read_file(w.folder() / "update-1.1.jar.disabled"), jars.update_new);
  EXPECT_FALSE(fs::exists(w.folder() / "update.jar.disabled"));
  EXPECT_EQ(read_file(w.folder() / "notyet.jar"), jars.notyet);
  EXPECT_EQ(w.world.requests_to("/modrinth-files/UD2/update-1.1.jar").size(), 1u);
  // Stays false if the new file is not listed at all, so both a missing entry and an enabled one
  // fail the test.
  bool listed = false;
  for (const auto& mod : reply.value["mods"])
    if (mod["file"] == "update-1.1.jar") listed = mod["enabled"] == false;
  EXPECT_TRUE(listed);
}

TEST(UpdatePersonalMods, TheNewJarNeverGoesThroughANameARealFileCanHold) {
  // A link of the player under the name a fixed temporary would have had: neither the file it
  // names nor the link itself is touched.
  StaffWorld w;
  FiveJars jars(w);
  TempDir elsewhere;
  write_file(elsewhere.path() / "mine.jar", "à moi");
  // The name is the one that a dot, the new file name and .part would give; writing to it would
  // follow the link and overwrite mine.jar.
  fs::create_symlink(elsewhere.path() / "mine.jar", w.folder() / ".update-1.1.jar.part");
  auto reply = w.app.call("update_personal_mods", Json{{"files", {"update.jar"}}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value["updated"], Json::array({"update.jar"}));
  EXPECT_EQ(read_file(elsewhere.path() / "mine.jar"), "à moi");
  EXPECT_TRUE(fs::is_symlink(w.folder() / ".update-1.1.jar.part"));
  EXPECT_FALSE(fs::is_symlink(w.folder() / "update-1.1.jar.disabled"));
  EXPECT_EQ(read_file(w.folder() / "update-1.1.jar.disabled"), jars.update_new);
}

TEST(UpdatePersonalMods, NeverWritesOverAnotherFileOfTheNewNameNorThroughALink) {
  // Each case: what stands under the new version's name before the update.
  TempDir elsewhere;
  auto mine = elsewhere.path() / "mine.jar";
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> place;
  } cases[] = {
      {"another mod's jar", [](const fs::path& folder) { write_file(folder / "update-1.1.jar", jar_bytes("autre", "2")); }},
      {"another mod's disabled jar",
       [](const fs::path& folder) { write_file(folder / "update-1.1.jar.disabled", jar_bytes("autre", "2")); }},
      {"a link of the player's to a jar outside the folder",
       [&](const fs::path& folder) { fs::create_symlink(mine, folder / "update-1.1.jar"); }},
      {"a link to nothing yet", [&](const fs::path& folder) { fs::create_symlink(elsewhere.path() / "absent.jar", folder / "update-1.1.jar"); }},
  };
  StaffWorld w;
  std::string old = jar_bytes("ud", "1.0");
  w.modrinth.add(version("UD1", "P-update", "1.0.0", {"1.21.1"}, "2024-01-01T10:00:00Z", "update.jar", old));
  w.modrinth.add(version("UD2", "P-update", "1.1.0", {"1.21.1"}, "2024-06-01T10:00:00Z", "update-1.1.jar", jar_bytes("ud", "1.1")));
  for (const auto& c : cases) {
    fs::remove_all(w.folder());
    write_file(mine, "à moi");
    w.put("update.jar", old);
    c.place(w.folder());
    // The names are taken with the obstacle in place, so the comparison after the call catches a
    // file added, renamed or removed.
    auto before = folder_names(w.folder());
    auto reply = w.app.call("update_personal_mods", Json{{"files", {"update.jar"}}});
    ASSERT_TRUE(reply.ok) << c.name << reply.value;
    EXPECT_EQ(reply.value["errors"], Json::array({"update.jar : un autre fichier du dossier porte déjà le nom update-1.1.jar"}))
        << c.name;
    EXPECT_EQ(reply.value["updated"], Json::array()) << c.name;
    EXPECT_EQ(folder_names(w.folder()), before) << c.name;
    EXPECT_EQ(read_file(w.folder() / "update.jar"), old) << c.name;
    EXPECT_EQ(read_file(mine), "à moi") << c.name;
    // A plain existence test follows links and finds nothing behind the dangling one, so it would
    // let the download through and create absent.jar.
    EXPECT_FALSE(fs::exists(elsewhere.path() / "absent.jar")) << c.name;
  }

  // The same name as the old jar: the jar itself is replaced.
  fs::remove_all(w.folder());
  w.put("update.jar", old);
  // UD2 is registered again under the old jar's own name. The file already there is the one being
  // updated, so it is no conflict.
  w.modrinth.clear();
  w.modrinth.add(version("UD1", "P-update", "1.0.0", {"1.21.1"}, "2024-01-01T10:00:00Z", "update.jar", old));
  w.modrinth.add(version("UD2", "P-update", "1.1.0", {"1.21.1"}, "2024-06-01T10:00:00Z", "update.jar", jar_bytes("ud", "1.1")));
  auto reply = w.app.call("update_personal_mods", Json{{"files", {"update.jar"}}});
  EXPECT_EQ(reply.value["updated"], Json::array({"update.jar"})) << reply.value;
  EXPECT_EQ(read_file(w.folder() / "update.jar"), jar_bytes("ud", "1.1"));
}

namespace {

// One change to the newer version's file: bend edits it before it is registered and receives the
// fake's base address.
struct Case {
  const char* name;
  std::function<void(FakeModrinthFile&, const std::string& base)> bend;
  std::string error;  // empty: the update goes through
};

// Each case: a jar whose newer version's file is bent; on refusal nothing is written.
void check_download_cases(const std::vector<Case>& cases) {
  StaffWorld w;
  for (const auto& c : cases) {
    fs::remove_all(w.folder());
    w.modrinth.clear();
    // The request log is cleared along with the folder and the catalogue, because the check at the
    // end of the loop must see this case's downloads alone.
    w.world.clear_requests();
    std::string old = jar_bytes("ud", "1.0");
    w.put("update.jar", old);
    w.modrinth.add(version("UD1", "P-update", "1.0.0", {"1.21.1"}, "2024-01-01T10:00:00Z", "update.jar", old));
    auto newer = version("UD2", "P-update", "1.1.0", {"1.21.1"}, "2024-06-01T10:00:00Z", "update-1.1.jar", jar_bytes("ud", "1.1"));
    c.bend(newer.files[0], w.world.base_url());
    w.modrinth.add(newer);
    auto reply = w.app.call("update_personal_mods", Json{{"files", {"update.jar"}}});
    ASSERT_TRUE(reply.ok) << c.name << reply.value;
    if (c.error.empty()) {
      EXPECT_EQ(reply.value["updated"], Json::array({"update.jar"})) << c.name;
      continue;
    }
    EXPECT_EQ(reply.value["errors"], Json::array({c.error})) << c.name;
    EXPECT_EQ(reply.value["updated"], Json::array()) << c.name;
    // The full listing also catches a partial or temporary file left behind by a refused download.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(w.folder())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"update.jar"}) << c.name;
    EXPECT_EQ(read_file(w.folder() / "update.jar"), old) << c.name;
    // A wrong host or scheme must be refused before any request is made. In the digest cases the
    // file has to be fetched before the fault can be seen.
    if (std::string_view(c.name) == "another host" || std::string_view(c.name) == "http") {
      EXPECT_TRUE(w.world.requests_to("/modrinth-files/UD2/update-1.1.jar").empty()) << c.name;
    }
  }
}

}  // namespace

TEST(UpdatePersonalMods, ForeignHostsPlainHttpAndOtherAddressesDownloadNothing) {
  check_download_cases({
      {"another host", [](FakeModrinthFile& f, const std::string& base) {
         // rfind(':') keeps the port with its colon, :4321 for instance, so the address leads to
         // the same port and differs in the host name alone.
         f.url = "https://localhost" + base.substr(base.rfind(':')) + "/modrinth-files/UD2/update-1.1.jar"; },
       "update.jar : Adresse de téléchargement inattendue."},
      {"http", [](FakeModrinthFile& f, const std::string& base) {
         f.url = "http://127.0.0.1" + base.substr(base.rfind(':')) + "/modrinth-files/UD2/update-1.1.jar"; },
       "update.jar : Adresse de téléchargement inattendue."},
      {"not a URL", [](FakeModrinthFile& f, const std::string&) { f.url = "::nothing"; },
       "update.jar : Adresse de téléchargement invalide."},
      {"not a jar", [](FakeModrinthFile& f, const std::string&) { f.filename = "update-1.1.zip"; },
       "update.jar : La version 1.1.0 n'a pas de fichier .jar."},
  });
}

TEST(UpdatePersonalMods, ANewFileNameWithAControlCharacterIsRefusedAndTheOldJarStays) {
  auto named = [](std::string name) {
    return [name](FakeModrinthFile& f, const std::string& base) {
      // The address is set to a plain one, so the fault lies in the file name alone.
      f.url = base + "/modrinth-files/UD2/update-1.1.jar";
      f.filename = name;
    };
  };
  // The NUL case gives the length, 15, because a string built from the bare literal would end at
  // the NUL, as the name up.
  check_download_cases({
      {"NUL", named(std::string("up\0date-1.1.jar", 15)), "update.jar : nom de fichier inattendu"},
      {"line feed", named("update\n-1.1.jar"), "update.jar : nom de fichier inattendu"},
      {"escape", named("\x1b[2Jupdate-1.1.jar"), "update.jar : nom de fichier inattendu"},
  });
}

TEST(UpdatePersonalMods, ARefusedDownloadIsDecidedByItsStatusWithoutWaitingForItsPage) {
  // An error page that trickles a byte at a time would otherwise hold the command forever.
  StaffWorld w;
  std::string old = jar_bytes("ud", "1.0");
  w.put("update.jar", old);
  w.modrinth.add(version("UD1", "P-update", "1.0.0", {"1.21.1"}, "2024-01-01T10:00:00Z", "update.jar", old));
  w.modrinth.add(version("UD2", "P-update", "1.1.0", {"1.21.1"}, "2024-06-01T10:00:00Z", "update-1.1.jar", jar_bytes("ud", "1.1")));
  w.world.route("GET", "/modrinth-files/UD2/update-1.1.jar", [](const FakeRequest&) {
    FakeResponse r;
    r.status = 503;
    r.content_type = "text/html";
    // A byte every 20 s: waiting for the page would take about 23 days, so the reply has to come
    // from the status line.
    r.pieces = {{"<html>", 1, 0ms}, {".", 100000, 20s}};
    return r;
  });
  auto reply = w.app.call("update_personal_mods", Json{{"files", {"update.jar"}}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value["errors"], Json::array({"update.jar : Modrinth a répondu 503 Service Unavailable pour update-1.1.jar."}));
  EXPECT_EQ(read_file(w.folder() / "update.jar"), old);
}

TEST(UpdatePersonalMods, DigestsAreCheckedBeforeAnythingIsWritten) {
  check_download_cases({
      {"sha512 mismatch", [](FakeModrinthFile& f, const std::string&) {
         // The sha1 is right and the sha512 wrong: one matching digest does not make up for the
         // other.
         f.hashes = Json{{"sha1", hex_encode(sha1(f.bytes))}, {"sha512", std::string(128, '0')}}; },
       "update.jar : update-1.1.jar : le fichier téléchargé est corrompu."},
      {"sha1 mismatch", [](FakeModrinthFile& f, const std::string&) { f.hashes = Json{{"sha1", std::string(40, '0')}}; },
       "update.jar : update-1.1.jar : le fichier téléchargé est corrompu."},
      {"no digest", [](FakeModrinthFile& f, const std::string&) { f.hashes = Json::object(); },
       "update.jar : update-1.1.jar : le fichier téléchargé ne peut pas être vérifié."},
      {"upper-case sha512 matches", [](FakeModrinthFile& f, const std::string&) {
         // A sha512 alone is enough, and its letter case does not matter. toupper is given an
         // unsigned char value, since a negative char would be undefined behaviour.
         std::string hex = hex_encode(sha512(f.bytes));
         for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         f.hashes = Json{{"sha512", hex}}; },
       ""},
  });
}

TEST(CheckPersonalModUpdates, TheDemoCatalogueShowsAnUpdateAnUpToDateAndANotYet) {
  StaffWorld w;
  add_demo_modrinth_catalogue(w.modrinth);
  for (const auto& jar : demo_personal_mod_jars()) w.put(jar.filename, jar.bytes);
  auto reply = w.app.call("check_personal_mod_updates");
  ASSERT_TRUE(reply.ok) << reply.value;
  std::vector<std::string> statuses;
  // File and status are joined so that one comparison covers both, along with the order of the
  // entries.
  for (const auto& entry : reply.value) statuses.push_back(entry["file"].get<std::string>() + " " + entry["status"].get<std::string>());
  EXPECT_EQ(statuses, (std::vector<std::string>{"appleskin-fabric-3.0.5.jar up-to-date", "betterf3-11.0.1.jar not-yet",
                                                "zoomify-2.13.0.jar update"}));
}
