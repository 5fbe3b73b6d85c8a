/*
 * Checks the fake HTTPS world that tests use in place of the launcher's services: how it picks a
 * route, lets scripts override it, cuts connections and records requests. Each FakeWorldTest case
 * has a world of its own, exports its settings to the environment, then queries it through the
 * launcher's HttpClient. That export has to come before the client is made. The last test runs the
 * world as a separate program instead and checks how it exits.
 */
#include "kit/fake_world.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <thread>

#include "core/build_settings.hpp"
#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "kit/fake_community.hpp"
#include "kit/fake_world_program.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;

namespace {

class FakeWorldTest : public ::testing::Test {
 protected:
  FakeWorldTest() {
    add_community_routes(world);
    world.export_environment();
  }

  // Hands back the result with its error, because some tests expect the connection to fail.
  HttpResult get(std::string_view target, std::string method = "GET") {
    if (!client) client.emplace(HttpClientOptions{.idle_read_timeout = 20s});
    return client->send({std::move(method), world.base_url() + std::string(target), {}, std::nullopt});
  }

  FakeWorld world;
  std::optional<HttpClient> client;  // made after the world's CA is exported
};

}  // namespace

TEST_F(FakeWorldTest, RoutesByMethodAndPatternLatestFirst) {
  // Builds a handler that answers with its own name and what the pattern captured, so the body
  // shows which route was chosen.
  auto named = [](std::string name) {
    return [name](const FakeRequest& r) {
      Json captures = Json::object();
      for (const auto& [k, v] : r.captures) captures[k] = v;
      return FakeResponse::json(Json{{"route", name}, {"captures", captures}});
    };
  };
  world.route("GET", "/modpack/files/{sha}", named("file"));
  world.route("*", "/devices/{id}/cert", named("cert"));
  world.route("GET", "/assets/*", named("assets"));
  world.route("GET", "/feed", named("old feed"));
  // Same method and pattern as the line before: the route added last wins.
  world.route("GET", "/feed", named("new feed"));

  struct Case {
    const char* target;
    const char* method;
    int status;
    Json body;
  } cases[] = {
      {"/feed", "GET", 200, {{"route", "new feed"}, {"captures", Json::object()}}},
      {"/feed?page=2", "GET", 200, {{"route", "new feed"}, {"captures", Json::object()}}},
      {"/modpack/files/ab%20c", "GET", 200, {{"route", "file"}, {"captures", {{"sha", "ab c"}}}}},
      {"/devices/k1/cert", "POST", 200, {{"route", "cert"}, {"captures", {{"id", "k1"}}}}},
      {"/assets/objects/ab/abcd", "GET", 200, {{"route", "assets"}, {"captures", Json::object()}}},
      {"/feed", "POST", 404, {{"error", "no fake route for POST /feed"}}},
      {"/modpack/files/", "GET", 404, {{"error", "no fake route for GET /modpack/files/"}}},
      {"/modpack/files/a/b", "GET", 404, {{"error", "no fake route for GET /modpack/files/a/b"}}},
  };
  for (const auto& c : cases) {
    auto answer = get(c.target, c.method);
    ASSERT_TRUE(answer) << c.target << ": " << answer.error();
    EXPECT_EQ(answer->status, c.status) << c.target;
    EXPECT_EQ(parse_json_strict(answer->body), c.body) << c.target;
  }
}

TEST_F(FakeWorldTest, ScriptsOverrideForTheirTimesThenTheRouteAnswersAgain) {
  world.route("GET", "/status", [](const FakeRequest&) { return FakeResponse::json(Json{{"ok", true}}); });
  world.script("GET", "/status", Scripted{.status = 503, .body = "down", .headers = {{"Retry-After", "1"}}, .times = 2});
  // Scripts for one path are used up in the order they were added: requests 1 and 2 get the 503,
  // request 3 takes this pause and, with no status set, goes on to the route, and request 4 finds
  // no script left.
  world.script("GET", "/status", Scripted{.delay = 10ms, .times = 1});  // a pause, then the route

  std::vector<std::pair<long, std::string>> seen;
  for (int i = 0; i < 4; ++i) {
    auto answer = get("/status");
    ASSERT_TRUE(answer) << answer.error();
    seen.emplace_back(answer->status, answer->body);
    if (i == 0) {
      EXPECT_EQ(answer->header("Retry-After"), "1");
    }
  }
  std::vector<std::pair<long, std::string>> expected = {
      {503, "down"}, {503, "down"}, {200, R"({"ok":true})"}, {200, R"({"ok":true})"}};
  EXPECT_EQ(seen, expected);

  // A script needs no route beneath it. Without a times value this one answers both methods and
  // lasts until clear_scripts, after which the path is unknown again.
  world.script("*", "/nowhere", Scripted{.status = 204});
  for (const char* method : {"GET", "DELETE"}) EXPECT_EQ(get("/nowhere", method)->status, 204) << method;
  world.clear_scripts();
  EXPECT_EQ(get("/nowhere")->status, 404);
}

TEST_F(FakeWorldTest, CutsConnectionsBeforeOrDuringTheAnswer) {
  world.script("GET", "/gone", Scripted{.cut_connection = true});
  world.route("GET", "/half", [](const FakeRequest&) {
    FakeResponse r;
    // A piece is a text, how often to repeat it and a pause. The cut after this one must reach the
    // client as an error, not as a complete body "abc".
    r.pieces = {{"abc", 1, 0ms}};
    r.cut_after_pieces = true;
    return r;
  });
  world.route("GET", "/stream", [](const FakeRequest&) {
    FakeResponse r;
    r.content_type = "application/octet-stream";
    // "ab" three times and "c" once make "abababc", 7 bytes, the length announced in
    // Content-Length although the body leaves in pieces.
    r.pieces = {{"ab", 3, 0ms}, {"c", 1, 5ms}};
    return r;
  });
  EXPECT_FALSE(get("/gone"));
  EXPECT_FALSE(get("/half"));
  auto whole = get("/stream");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->body, "abababc");
  EXPECT_EQ(whole->header("Content-Length"), "7");
  // The request is recorded even though it got no answer, and the single entry shows that the
  // client did not send it again.
  EXPECT_EQ(world.requests_to("/gone").size(), 1u);
}

TEST_F(FakeWorldTest, RecordsEveryRequestAsSent) {
  auto answer = HttpClient(HttpClientOptions{}).send({"POST",
                             world.base_url() + "/echo?filename=a+b.jar&x=%C3%A9&flag",
                             {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}},
                             R"({"k":1})"});
  ASSERT_TRUE(answer) << answer.error();
  auto seen = world.last_request_to("/echo");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->path, "/echo");
  // The query is kept as sent, while param decodes it: "+" becomes a space, %C3%A9 becomes é, and
  // a name without "=" gives an empty value, not a missing one.
  EXPECT_EQ(seen->query, "filename=a+b.jar&x=%C3%A9&flag");
  EXPECT_EQ(seen->param("filename"), "a b.jar");
  EXPECT_EQ(seen->param("x"), "é");
  EXPECT_EQ(seen->param("flag"), "");
  // Sent as "Authorization" and found in lower case: the case of a header's name does not matter
  // here.
  EXPECT_EQ(seen->header("authorization"), "Bearer t");
  EXPECT_EQ(seen->body, R"({"k":1})");

  // The echo answer repeats what the world received, so a test can check its request from the
  // response alone.
  auto echoed = parse_json_strict(answer->body);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->at("method"), "POST");
  EXPECT_EQ(echoed->at("query"), "filename=a+b.jar&x=%C3%A9&flag");
  EXPECT_EQ(echoed->at("headers").at("authorization"), "Bearer t");
  EXPECT_EQ(echoed->at("body"), R"({"k":1})");

  world.clear_requests();
  EXPECT_TRUE(world.requests().empty());
}

TEST_F(FakeWorldTest, WaitsForRequestsMadeElsewhere) {
  // Nothing has been sent yet, so the wait must end at its timeout and say false.
  EXPECT_FALSE(world.wait_for_requests("/echo", 1, 10ms));
  std::thread caller([&] {
    HttpClient other(HttpClientOptions{});
    for (int i = 0; i < 2; ++i) (void)other.send({"GET", world.base_url() + "/echo", {}, std::nullopt});
  });
  // The 30 seconds are only a limit; the wait is over once both requests are in. A failure here
  // must not leave the test, since destroying a thread that was not joined ends the whole program.
  EXPECT_TRUE(world.wait_for_requests("/echo", 2, 30s));
  caller.join();
}

TEST_F(FakeWorldTest, PointsEveryServiceOfATestHooksBuildAtItself) {
  // All the services share one address, so only the path tells their requests apart in the world.
  for (const std::string& url : {settings_of_build::microsoft_url(), settings_of_build::xbox_user_url(),
                                 settings_of_build::minecraft_services_url(), settings_of_build::mojang_meta_url(),
                                 settings_of_build::modrinth_api_url(), settings_of_build::panel_url()})
    EXPECT_EQ(url, world.base_url());
  // The file host is a bare host name, without scheme or port, unlike the addresses above.
  EXPECT_EQ(settings_of_build::modrinth_file_host(), "127.0.0.1");
  EXPECT_EQ(settings_of_build::test_ca_file(), world.ca_file().string());
}

TEST(FakeWorldProgram, ServesUntilAskedToStop) {
  // Declared before the program that is given its path, so the folder is removed only after the
  // program's object is gone.
  TempDir folder;
  FakeWorldProgram world(folder.path());
  ASSERT_TRUE(world.running());
  ::setenv("ORVELLE_TEST_CA_FILE", world.ca_file().c_str(), 1);
  // This client has to be made after the CA variable is set, as in the fixture.
  auto answer = HttpClient(HttpClientOptions{}).send({"GET", "https://localhost:" + world.port() + "/echo", {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);

  // stop gives a wait status, not an exit code: the program must have ended by itself with 0, and
  // death by a signal would fail WIFEXITED.
  int status = world.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
