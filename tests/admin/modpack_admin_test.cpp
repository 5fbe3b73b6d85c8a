// The modpack draft's commands: each sends exactly its request and answers the service's value.
#include <gtest/gtest.h>

#include "admin_world.hpp"
#include "core/json_record.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

// One command with the single request it must produce. The two loops below use the same rows, once
// signed in and once signed out.
struct RequestCase {
  const char* name;
  const char* command;
  Json args;
  const char* method;
  std::string target;  // path and query as sent
  std::optional<std::string> body;  // none: no body and no content type
};

// Absent, null and empty are different cases. For admin_apply_updates, absent or null ids send no
// body at all, while an empty list sends {"ids":[]}. For admin_update_settings, an absent or null
// version sends {}, and a missing resource pack url is sent as null. The rows run in order against
// one world, so a change made by a row is still there for the rows after it.
const RequestCase kRequests[] = {
    {"view", "admin_get_modpack", Json::object(), "GET", "/admin/modpack", std::nullopt},
    {"audience", "admin_set_mod_audience", {{"id", "sodium"}, {"audience", "staff"}}, "PUT",
     "/admin/modpack/mods/sodium/audience", R"({"audience":"staff"})"},
    {"channel", "admin_set_mod_update_channel", {{"id", "sodium"}, {"channel", "release"}}, "PUT",
     "/admin/modpack/mods/sodium/update-channel", R"({"channel":"release"})"},
    {"remove", "admin_remove_mod", {{"id", "freecam"}}, "DELETE", "/admin/modpack/mods/freecam", std::nullopt},
    {"check updates", "admin_check_updates", Json::object(), "GET", "/admin/modpack/updates", std::nullopt},
    {"apply all, no ids", "admin_apply_updates", Json::object(), "POST", "/admin/modpack/updates/apply", std::nullopt},
    {"apply all, ids null", "admin_apply_updates", {{"ids", nullptr}}, "POST", "/admin/modpack/updates/apply",
     std::nullopt},
    {"apply none", "admin_apply_updates", {{"ids", Json::array()}}, "POST", "/admin/modpack/updates/apply",
     R"({"ids":[]})"},
    {"apply one", "admin_apply_updates", {{"ids", {"sodium"}}}, "POST", "/admin/modpack/updates/apply",
     R"({"ids":["sodium"]})"},
    {"versions", "admin_get_minecraft_versions", {{"snapshots", false}}, "GET", "/admin/minecraft-versions?snapshots=0",
     std::nullopt},
    {"versions with snapshots", "admin_get_minecraft_versions", {{"snapshots", true}}, "GET",
     "/admin/minecraft-versions?snapshots=1", std::nullopt},
    {"settings, version", "admin_update_settings", {{"minecraftVersion", "1.21.4"}}, "PUT", "/admin/modpack/settings",
     R"({"minecraftVersion":"1.21.4"})"},
    {"settings, null", "admin_update_settings", {{"minecraftVersion", nullptr}}, "PUT", "/admin/modpack/settings", "{}"},
    {"settings, absent", "admin_update_settings", Json::object(), "PUT", "/admin/modpack/settings", "{}"},
    {"servers", "admin_get_servers", Json::object(), "GET", "/admin/servers", std::nullopt},
    {"update servers, empty", "admin_update_servers", {{"servers", Json::array()}}, "PUT", "/admin/servers",
     R"({"servers":[]})"},
    {"resource pack", "admin_get_resourcepack", Json::object(), "GET", "/admin/resourcepack", std::nullopt},
    {"resource pack, no url", "admin_update_resourcepack", {{"mode", "auto"}}, "PUT", "/admin/resourcepack",
     R"({"mode":"auto","url":null})"},
    {"resource pack, url", "admin_update_resourcepack", {{"mode", "manual"}, {"url", "http://h:8080/p.zip"}}, "PUT",
     "/admin/resourcepack", R"({"mode":"manual","url":"http://h:8080/p.zip"})"},
    {"history", "admin_get_history", Json::object(), "GET", "/admin/modpack/history", std::nullopt},
    {"launcher history", "admin_get_launcher_history", Json::object(), "GET", "/admin/launcher", std::nullopt},
    {"device key", "admin_devices_signing_key", Json::object(), "GET", "/admin/devices/signing-key", std::nullopt},
    {"delete welcome image", "admin_delete_welcome_image", Json::object(), "DELETE", "/welcome-image", std::nullopt},
    {"delete login image", "admin_delete_login_image", {{"id", "6745f0c2a1b3c4d5e6f70001.png"}}, "DELETE",
     "/login-images/6745f0c2a1b3c4d5e6f70001.png", std::nullopt},
    {"remove config, blanks form-encoded", "admin_remove_config", {{"path", "mon dossier/a b.json"}},
     "DELETE", "/admin/modpack/configs?path=mon+dossier%2Fa+b.json", std::nullopt},
};

}  // namespace

TEST(ModpackAdmin, EachCommandSendsItsExactRequestWithTheBearerAndAnswersTheServiceValue) {
  AdminWorld w;
  // A fixed answer lets the admin_remove_config row succeed whether or not the draft holds "mon
  // dossier/a b.json". What that row tests is the encoding of the path.
  w.world.script("DELETE", "/admin/modpack/configs", {.status = 200, .body = "{}"});
  for (const auto& c : kRequests) {
    // Without this, the count of one request below would include those of the earlier rows.
    w.world.clear_requests();
    auto reply = w.app->call(c.command, c.args);
    ASSERT_TRUE(reply.ok) << c.name << ": " << reply.value;
    auto sent = w.sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].method, c.method) << c.name;
    EXPECT_EQ(sent[0].target(), c.target) << c.name;
    EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kStaffToken) << c.name;
    // The header is an optional: a row without a body demands that Content-Type is missing, not
    // merely empty. The conversion in the first branch gives both branches of the conditional a
    // common type.
    EXPECT_EQ(sent[0].header("Content-Type"), c.body ? std::optional<std::string>("application/json") : std::nullopt)
        << c.name;
    EXPECT_EQ(sent[0].body, c.body.value_or("")) << c.name;
  }
}

TEST(ModpackAdmin, TheAnswerIsTheServicesValueUnchanged) {
  AdminWorld w;
  auto reply = w.app->call("admin_get_modpack");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, w.admin.view());
  // The {id} in the route matches whatever id is sent, so "x" is answered too. "tout" reaches the
  // service as well: the launcher leaves it to the service to judge the audience.
  w.world.script("PUT", "/admin/modpack/mods/{id}/audience", {.status = 200, .body = R"([1,"deux",{"z":null}])"});
  EXPECT_EQ(write_json_compact(w.app->call("admin_set_mod_audience", {{"id", "x"}, {"audience", "tout"}}).value),
            R"([1,"deux",{"z":null}])");
}

TEST(ModpackAdmin, AnIdIsOnePathSegment) {
  AdminWorld w;
  // The slash, question mark and equals sign must be escaped, as in ..%2Fservers%3Fx%3D1.
  // Otherwise the id would leave the mods route, address servers instead and add a query of its
  // own.
  w.app->call("admin_remove_mod", {{"id", "../servers?x=1"}});
  ASSERT_EQ(w.sent().size(), 1u);
  EXPECT_EQ(w.sent()[0].target(), "/admin/modpack/mods/..%2Fservers%3Fx%3D1");
}

TEST(ModpackAdmin, SignedOutEveryStaffCommandIsRefusedAndNothingLeaves) {
  // The argument false builds the world without a signed-in session.
  AdminWorld w(false);
  for (const auto& c : kRequests) {
    auto reply = w.app->call(c.command, c.args);
    ASSERT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(reply.value, (Json{{"kind", "invalid_session"}, {"message", "La session locale est invalide."}})) << c.name;
    // The requests are not cleared between rows, so an empty list here also covers the rows before
    // this one.
    EXPECT_TRUE(w.sent().empty()) << c.name;
  }
  for (const char* command : {"admin_publish", "admin_add_mods", "admin_pick_mods", "admin_save_config",
                              "admin_import_own_config", "admin_upload_login_image", "admin_upload_welcome_image"}) {
    // One set of arguments covers the needs of the whole list, with keys that a given command may
    // not use. The refusal can then be put down to the session and not to a missing argument.
    Json args = {{"beta", false}, {"bump", "patch"}, {"paths", Json::array()}, {"path", "a.json"}, {"content", ""},
                 {"bytes", {1, 2, 3}}};
    auto reply = w.app->call(command, args);
    // value() with a default turns a missing kind into an empty text, so the check fails with the
    // command's name instead of throwing.
    EXPECT_EQ(reply.value.value("kind", ""), "invalid_session") << command;
    EXPECT_TRUE(w.sent().empty()) << command;
    // The session is checked before the picker opens; otherwise the user would choose files for a
    // command that is bound to fail.
    EXPECT_TRUE(w.app->dialogs().requests().empty()) << command;
  }
}

TEST(ModpackAdmin, ARefusalCarriesTheServersWordsAndOnly403StaysSilent) {
  AdminWorld w;
  // The message is taken from the error field of the body. A 403 is an expected answer, so it
  // reaches neither stderr nor the log.
  w.world.script("GET", "/admin/modpack", {.status = 403, .body = R"({"error":"Réservé au staff."})", .times = 1});
  StderrCapture stderr_capture;
  auto refused = w.app->call("admin_get_modpack");
  EXPECT_EQ(refused.value, (Json{{"kind", "operation_failed"}, {"message", "Réservé au staff."}}));
  EXPECT_EQ(stderr_capture.text(), "");
  EXPECT_TRUE(AdminWorld::log_texts().empty());

  // An empty body has no words to pass on, so the message is built from the status code and its
  // standard text.
  w.world.script("GET", "/admin/modpack/updates", {.status = 500, .body = "", .times = 1});
  auto failed = w.app->call("admin_check_updates");
  EXPECT_EQ(message_of(failed), "Le serveur a répondu 500 Internal Server Error.");
  EXPECT_NE(stderr_capture.text().find("[jeu] /admin/modpack/updates : 500 Internal Server Error"), std::string::npos);
  // Exactly one entry after both calls: the 500 was logged and the 403 before it was not.
  ASSERT_EQ(AdminWorld::log_texts().size(), 1u);
}

TEST(ModpackAdmin, TheDemoServiceKeepsTheDraftBetweenCalls) {
  AdminWorld w;
  auto view = w.app->call("admin_set_mod_audience", {{"id", "worldedit"}, {"audience", "staff"}}).value;
  // A named copy, so that the iterator found below and mods.end() belong to the same living
  // object.
  auto mods = view["draft"]["mods"];
  auto worldedit = std::ranges::find_if(mods, [](const Json& m) { return m["id"] == "worldedit"; });
  ASSERT_NE(worldedit, mods.end());
  EXPECT_EQ((*worldedit)["audience"], "staff");

  auto applied = w.app->call("admin_apply_updates", {{"ids", {"sodium"}}}).value;
  // The request names the id "sodium" and the answer gives the display name "Sodium".
  EXPECT_EQ(applied["updated"], Json::array({"Sodium"}));
  EXPECT_EQ(applied["errors"], Json::array());
  // Without ids, whatever is still outdated is updated. Sodium was done just before, so three mods
  // remain, and the check that follows must find no update left.
  auto all = w.app->call("admin_apply_updates").value;
  EXPECT_EQ(all["updated"].size(), 3u) << all["updated"];
  auto report = w.app->call("admin_check_updates").value;
  for (const auto& mod : report["mods"]) EXPECT_NE(mod["status"], "update") << mod;
}
