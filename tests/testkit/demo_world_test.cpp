// The demo world's avatar service and control route, as end-to-end tests use them.
#include <gtest/gtest.h>

#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "kit/fake_avatars.hpp"
#include "kit/fake_control.hpp"
#include "kit/fake_players.hpp"
#include "kit/fake_sign_in.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;

namespace {

class DemoWorldTest : public ::testing::Test {
 protected:
  DemoWorldTest() {
    add_avatar_routes(world);
    add_control_routes(world, sign_in);
    world.export_environment();
  }

  HttpResponse send(std::string method, std::string_view target, std::optional<std::string> body = std::nullopt) {
    // Made on the first request, once the constructor has exported the world's environment, which
    // names the CA the client has to trust.
    if (!client) client.emplace(HttpClientOptions{.idle_read_timeout = 20s});
    auto answer = client->send({std::move(method), world.base_url() + std::string(target), {}, std::move(body)});
    EXPECT_TRUE(answer.has_value()) << answer.error();
    // A transport failure is reported above, then an empty response lets the calling test go on
    // without reading a missing value.
    return answer.value_or(HttpResponse{});
  }

  FakeWorld world;
  // Declared after world, which its initializer uses: members are built in this order and
  // destroyed in reverse.
  FakeSignIn sign_in{world};
  std::optional<HttpClient> client;
};

}  // namespace

TEST_F(DemoWorldTest, EveryDemoPlayerHasABustAndAFace) {
  // The count keeps the loop below from passing on an empty list.
  ASSERT_EQ(demo_players().size(), 4u);
  for (const auto& player : demo_players()) {
    for (const char* kind : {"bust/128/", "face/64/"}) {
      auto png = send("GET", std::string("/avatars/") + kind + player.uuid + ".png");
      EXPECT_EQ(png.status, 200) << player.role;
      EXPECT_EQ(png.header("Content-Type").value_or(""), "image/png");
      // The eight-byte PNG signature shows that the body is an image, whatever its Content-Type
      // says.
      EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    }
  }
  EXPECT_EQ(send("GET", "/avatars/bust/128/00000000-0000-0000-0000-000000000000.png").status, 404);
  // A known player without the .png ending is not found either.
  EXPECT_EQ(send("GET", "/avatars/face/64/" + demo_players()[0].uuid).status, 404);
}

TEST_F(DemoWorldTest, TheControlRoutePicksThePlayerAndScriptsRoutes) {
  // The player is named by role, and the answer gives the account picked. An unknown role, or a
  // body that is not an object, gets 400.
  auto picked = send("POST", "/__control/next-player", R"({"player":"staff"})");
  EXPECT_EQ(picked.status, 200);
  EXPECT_EQ(parse_json_strict(picked.body).value()["username"], "Lucien_Mod");
  EXPECT_EQ(send("POST", "/__control/next-player", R"({"player":"nobody"})").status, 400);
  EXPECT_EQ(send("POST", "/__control/next-player", "[]").status, 400);

  EXPECT_EQ(send("POST", "/__control/script", R"({"method":"GET","path":"/avatars/*","status":503,"body":"{}","times":1})").status,
            200);
  // This request uses up the script's single time, so the same address reaches the avatar route
  // again just after.
  EXPECT_EQ(send("GET", "/avatars/face/64/" + demo_players()[0].uuid + ".png").status, 503);
  EXPECT_EQ(send("GET", "/avatars/face/64/" + demo_players()[0].uuid + ".png").status, 200);
  EXPECT_EQ(send("POST", "/__control/script", R"({"path":"/avatars/*","status":"x"})").status, 400);

  // Clearing must remove this script: the next avatar falls under the same pattern and still has
  // to come back with 200.
  send("POST", "/__control/script", R"({"path":"/avatars/*","status":500})");
  send("POST", "/__control/clear-scripts");
  EXPECT_EQ(send("GET", "/avatars/face/64/" + demo_players()[1].uuid + ".png").status, 200);
}
