// get_game_status against the fake world's modpack and the installed record.
#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "game/game_status.hpp"
#include "install/install.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/headless_app.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

// The fake server, its modpack and an app pointed at them. world is declared before the other two
// because both are built from it, and the constructor body runs once all three exist.
struct StatusWorld {
  StatusWorld() {
    world.export_environment();
    modpack.export_key();
    // The session is placed straight in memory, so the status can be asked for without a sign-in.
    app.context().session.set_session("minecraft-access-token-0123456789");
    Settings settings;
    settings.betaChannel = false;
    EXPECT_TRUE(save_settings_file(app.context().folders, settings));
  }
  // Writes the text as given, without parsing it, so a test can also plant a damaged record.
  void install(const std::string& text) { write_file(app.data_dir() / "game/instance/installed.json", text); }
  Json status() {
    auto reply = app.call("get_game_status");
    // Checked on each call: an unavailable modpack is still expected to give a successful reply.
    EXPECT_TRUE(reply.ok) << reply.value;
    return reply.value;
  }
  FakeWorld world;
  FakeModpack modpack{world};
  HeadlessApp app{test_auth_config(world.base_url())};
};

}  // namespace

TEST(GameStatus, ReadyUpdateAndNotInstalled) {
  StatusWorld w;
  Json status = w.status();
  // The full reply is compared once, as text, to fix the names, the order and the nulls of its
  // fields; the later checks look at single fields.
  EXPECT_EQ(status.dump(),
            R"({"install":"not_installed","phase":"idle","minecraftVersion":"1.21.1","revision":12,)"
            R"("installedRevision":null,"version":"2.4.0","installedVersion":null,"message":null})");
  w.install(R"({"revision": 12, "version": "2.4.0", "minecraftVersion": "1.21.1"})");
  status = w.status();
  EXPECT_EQ(status["install"], "ready");
  EXPECT_EQ(status["installedRevision"], 12);
  EXPECT_EQ(status["installedVersion"], "2.4.0");
  w.install(R"({"revision": 13, "minecraftVersion": "1.21.1"})");  // newer than the modpack: no direction
  status = w.status();
  EXPECT_EQ(status["install"], "update_available");
  // The record just written has no version, and the status must say null rather than keep the
  // 2.4.0 of the previous one.
  EXPECT_EQ(status["installedVersion"], nullptr);
  w.app.context().runtime.phase = GamePhase::running;
  EXPECT_EQ(w.status()["phase"], "running");
}

// The revision must be written as an integer that fits 32 unsigned bits: 7.0 and 1e1 are whole
// numbers but not integer literals, and 4294967296 is 2^32, one past the largest value. The other
// rows lack the Minecraft version or give it the wrong type, have text after the object, repeat a
// key, or are not an object.
TEST(GameStatus, DamagedRecordsCountAsNotInstalled) {
  for (const char* text : {R"({"revision": -1, "minecraftVersion": "1.21.1"})",
                           R"({"revision": 7.0, "minecraftVersion": "1.21.1"})",
                           R"({"revision": 1e1, "minecraftVersion": "1.21.1"})",
                           R"({"revision": 4294967296, "minecraftVersion": "1.21.1"})",
                           R"({"revision": 12})", R"({"revision": 12, "minecraftVersion": "1.21.1"} x)",
                           R"({"revision": 12, "revision": 12, "minecraftVersion": "1.21.1"})",
                           R"({"revision": 12, "minecraftVersion": 1})", R"([12])"}) {
    EXPECT_FALSE(parse_installed(text)) << text;
  }
  // The tolerant side of the parser: a null version reads as no version, and an unknown key is
  // ignored.
  auto record = parse_installed(R"({"revision": 7, "minecraftVersion": "1.21", "version": null, "x": [1]})");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->revision, 7u);
  EXPECT_FALSE(record->version);
}

// A record far larger than any the install writes (a sparse 64 GiB file) is unreadable: the
// status still answers, "not_installed", without reading it.
TEST(GameStatus, AHugeRecordCountsAsNotInstalled) {
  StatusWorld w;
  // Valid at first, so the refusal can only come from what the next step does to the file.
  w.install(R"({"revision": 12, "minecraftVersion": "1.21.1"})");
  // 64 << 30 is 68,719,476,736 bytes. Growing the file this way fills it with zeros that take
  // almost no disk space, yet reading it whole would exhaust the memory.
  std::filesystem::resize_file(w.app.data_dir() / "game/instance/installed.json", std::uintmax_t{64} << 30);
  Json status = w.status();
  EXPECT_EQ(status["install"], "not_installed");
  EXPECT_EQ(status["installedRevision"], nullptr);
}

TEST(GameStatus, UnavailableModpackIsAStateNotAFailure) {
  StatusWorld w;
  w.install(R"({"revision": 12, "version": "2.4.0", "minecraftVersion": "1.21.1"})");
  w.modpack.serve(ModpackVariant::not_found);
  // The installed revision and version are null although a valid record exists: with no modpack to
  // compare against, the reply leaves the record out.
  EXPECT_EQ(w.status().dump(),
            R"({"install":"unavailable","phase":"idle","minecraftVersion":null,"revision":null,)"
            R"("installedRevision":null,"version":null,"installedVersion":null,)"
            R"("message":"Le jeu n'est pas encore disponible : aucun modpack n'a été publié."})");
  // A cut connection is a state too, but its sentence speaks of the network instead of an
  // unpublished modpack.
  w.modpack.serve(ModpackVariant::cut);
  EXPECT_EQ(w.status()["message"], "Impossible de joindre le serveur Orvelle. Vérifiez votre connexion.");
}

TEST(GameStatus, NeedsASessionInMemory) {
  StatusWorld w;
  w.app.context().session.clear_session();
  auto reply = w.app.call("get_game_status");
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, (Json{{"kind", "invalid_session"}, {"message", "La session locale est invalide."}}));
  // The refusal comes before any network traffic, so the server has seen nothing.
  EXPECT_TRUE(w.world.requests().empty());
}
