// The server list: the filter, the cache and its fallbacks.
#include <gtest/gtest.h>

#include "game/command_line.hpp"
#include "game/servers.hpp"
#include "kit/fake_game_services.hpp"
#include "kit/headless_app.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

std::string list_of(const Json& servers) { return Json{{"servers", servers}}.dump(); }

Json server(std::string id, std::string name, std::string address) {
  return Json{{"id", std::move(id)}, {"name", std::move(name)}, {"address", std::move(address)}};
}

struct ServersWorld {
  ServersWorld() { world.export_environment(); }
  FakeWorld world;
  FakeGameServices services{world};
  TempDir game;
  AuthConfig config = test_auth_config(world.base_url());
  std::filesystem::path cache() const { return game.path() / "cache" / "servers.json"; }
  std::vector<Server> fetch() { return fetch_servers(game.path(), config, "minecraft-access-token-0123456789"); }
};

}  // namespace

TEST(ServerList, KeepsOnlyValidEntriesInOrder) {
  std::string long_address(261, 'a');
  auto kept = parse_servers(list_of(Json::array({
      server("main", "Principal", "10.0.0.5"),
      server("Main", "upper case", "a.example"),
      server("main2", "digit", "a.example"),
      server("abcdefghijklmnopq", "17 letters", "a.example"),
      server("", "empty id", "a.example"),
      server("blank", "x", "a b.example"),
      server("slash", "x", "a/b"),
      server("accent", "x", "é.example"),
      server("toolong", "x", long_address),
      server("empty", "x", ""),
      server("abcdefghijklmnop", "Le Grand Jeu", std::string(260, 'b')),
      server("port", "", "jeu.orvelle.example:25565"),
  })));
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], (Server{"main", "Principal", "10.0.0.5"}));
  EXPECT_EQ(kept[1].id, "abcdefghijklmnop");
  EXPECT_EQ(kept[2].address, "jeu.orvelle.example:25565");
}

TEST(ServerList, UndecodableTextsGiveNothing) {
  for (const char* text : {"", "not json", "[]", "{}", R"({"servers":null})", R"({"servers":[{"id":"a","name":"b"}]})",
                           R"({"servers":[{"id":"a","name":1,"address":"x"}]})", R"({"servers":[]} trailing)",
                           R"({"servers":[],"servers":[]})"}) {
    EXPECT_TRUE(parse_servers(text).empty()) << text;
  }
  EXPECT_EQ(parse_servers(" \n" + list_of(Json::array({server("a", "b", "c")})) + "\n ").size(), 1u);
}

TEST(ServerList, AnswerIsCachedByteForByteAndSentWithTheToken) {
  ServersWorld w;
  std::string body = R"({"servers": [ {"id":"main","name":"Tout","address":"10.0.0.5","extra":1} ], "other": true})";
  w.services.set_servers_body(body);
  auto servers = w.fetch();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0], (Server{"main", "Tout", "10.0.0.5"}));
  EXPECT_EQ(read_file(w.cache()), body);
  auto request = w.world.last_request_to("/servers");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->header("Authorization"), "Bearer minecraft-access-token-0123456789");
}

TEST(ServerList, FallsBackToTheCache) {
  ServersWorld w;
  std::string cached = list_of(Json::array({server("cache", "En cache", "cache.example")}));
  write_file(w.cache(), cached);

  w.world.script("GET", "/servers", Scripted{.status = 500, .body = "{}"});
  auto from_cache = w.fetch();
  ASSERT_EQ(from_cache.size(), 1u);
  EXPECT_EQ(from_cache[0].id, "cache");
  EXPECT_EQ(read_file(w.cache()), cached);

  w.world.clear_scripts();
  w.world.script("GET", "/servers", Scripted{.cut_connection = true});
  EXPECT_EQ(w.fetch().size(), 1u);

  w.config.api_base_url = "https://127.0.0.1:" + std::to_string(closed_loopback_port());
  EXPECT_EQ(w.fetch().size(), 1u);
  std::filesystem::remove(w.cache());
  EXPECT_TRUE(w.fetch().empty());
}

TEST(ServerList, AnUndecodableAnswerStillReplacesTheCache) {
  ServersWorld w;
  write_file(w.cache(), list_of(Json::array({server("cache", "En cache", "cache.example")})));
  w.services.set_servers_body("<html>maintenance</html>");
  EXPECT_TRUE(w.fetch().empty());
  EXPECT_EQ(read_file(w.cache()), "<html>maintenance</html>");
}

TEST(ServerList, ALinkPlantedAtTheCacheIsReplacedAndItsTargetLeftAlone) {
  ServersWorld w;
  TempDir elsewhere;
  auto outside = elsewhere.path() / "not-the-launchers.txt";
  write_file(outside, "someone else's file");
  std::filesystem::create_directories(w.cache().parent_path());
  std::filesystem::create_symlink(outside, w.cache());
  std::string body = list_of(Json::array({server("main", "Tout", "10.0.0.5")}));
  w.services.set_servers_body(body);
  EXPECT_EQ(w.fetch().size(), 1u);
  EXPECT_EQ(read_file(outside), "someone else's file");
  EXPECT_FALSE(std::filesystem::is_symlink(w.cache()));
  EXPECT_EQ(read_file(w.cache()), body);
}

TEST(ServerList, DemoListPassesTheFilterAndEncodesItsNames) {
  auto servers = parse_servers(demo_servers_body().dump());
  ASSERT_EQ(servers.size(), 2u);
  auto properties = server_properties(servers);
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(properties[0],
            "-Dorvelle.servers=principal=jeu.orvelle.example,entrainement=entrainement.orvelle.example:25566");
  EXPECT_EQ(properties[1], "-Dorvelle.servers.names=%C3%8Ele%20des%20%C3%89preuves,Salle%20d%27entra%C3%AEnement");
}
