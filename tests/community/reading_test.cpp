// The reading commands, called by name as the page calls them, against the fake world.
#include <gtest/gtest.h>

#include "community_world.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;

namespace {

// Opens and closes the given number of arrays, so nested(2) is "[[]]". The text is valid JSON
// whose only content is its depth, which lets a test meet the depth limit without meeting any
// other.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

// Each row names its golden answer apart from its command, because get_article is called with five
// different slugs and each needs an answer of its own.
TEST(Reading, SignedOutTheFeedArticlesAndArticlesMatchTheirGoldenAnswers) {
  CommunityWorld world;
  struct Case {
    const char* golden;
    const char* command;
    Json args;
  } cases[] = {
      {"feed", "get_feed", Json::object()},
      {"articles", "get_articles", Json::object()},
      {"article-guide", "get_article", Json{{"slug", "guide-de-la-saison-4"}, {"countView", true}}},
      {"article-season-1", "get_article", Json{{"slug", "season-1"}, {"countView", true}}},
      {"article-season-2", "get_article", Json{{"slug", "season-2"}, {"countView", true}}},
      {"article-season-3", "get_article", Json{{"slug", "season-3"}, {"countView", true}}},
      {"article-hostile", "get_article", Json{{"slug", "article-piege"}, {"countView", false}}},
      {"login-images", "get_login_images", Json::object()},
      {"welcome-image", "get_welcome_image", Json::object()},
  };
  for (const auto& c : cases) {
    auto reply = world.call(c.command, c.args);
    ASSERT_TRUE(reply.ok) << c.golden << ": " << reply.value.dump();
    expect_golden(world, c.golden, reply.value);
  }
  // The plain helper sends neither a token nor a user agent.
  for (const auto& request : world.world.requests()) {
    // The world keeps the requests of the whole loop, so this one pass after it covers every call
    // above. Comparing with nullopt asks that the header be absent; one sent with an empty value
    // would fail.
    EXPECT_EQ(request.header("Authorization"), std::nullopt) << request.path;
    EXPECT_EQ(request.header("User-Agent"), std::nullopt) << request.path;
  }
}

// Pictures must come back with the base address in front of their path. The base is read from the
// world, not written out, and the same value is used for the article's cover, its blocks and the
// feed.
TEST(Reading, ArticleImagesAreAbsoluteAtAnyDepthAndFullAddressesStayAsTheyAre) {
  CommunityWorld world;
  auto reply = world.call("get_article", {{"slug", "guide-de-la-saison-4"}, {"countView", true}});
  ASSERT_TRUE(reply.ok);
  const auto base = world.world.base_url();
  EXPECT_EQ(reply.value["image"], base + "/content/images/guide.png");
  std::vector<std::string> sources;
  for (const auto& block : reply.value["blocks"])
    if (block["t"] == "image") sources.push_back(block["src"].get<std::string>());
  // Comparing whole vectors pins the order and the number of pictures as well as their addresses:
  // one missing, repeated or moved fails here.
  EXPECT_EQ(sources, (std::vector<std::string>{base + "/content/images/chateau.png", base + "/content/images/foret.png",
                                               base + "/content/images/village.png", base + "/content/images/portrait.png",
                                               base + "/content/images/phare.png",
                                               base + "/content/images/tournoi.png"}));
  // The feed's pictures, and the addresses the fake serves them at, are the same.
  auto feed = world.call("get_feed");
  ASSERT_TRUE(feed.ok);
  // The command answers the list itself, hence the index straight on the value, although the API
  // wraps that list in an "items" member.
  EXPECT_EQ(feed.value[0]["image"], base + "/content/images/candidatures.png");
}

TEST(Reading, CountViewFalseAsksNotToCountAndAbsentCounts) {
  CommunityWorld world;
  // Returns the count the article shows after the call. EXPECT is used because ASSERT leaves by a
  // bare return, which a lambda returning int can't contain.
  auto views = [&](Json args) {
    auto reply = world.call("get_article", std::move(args));
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    return reply.value["views"].get<int>();
  };
  // The calls build on each other, so their order matters. If the first answers 10, the one with
  // false must answer 10 again, the one without countView 11 and the one with null 12.
  int first = views({{"slug", "tournoi-de-noel"}, {"countView", true}});
  EXPECT_EQ(views({{"slug", "tournoi-de-noel"}, {"countView", false}}), first);
  EXPECT_EQ(views({{"slug", "tournoi-de-noel"}}), first + 1);
  EXPECT_EQ(views({{"slug", "tournoi-de-noel"}, {"countView", nullptr}}), first + 2);
  std::vector<std::string> targets;
  for (const auto& request : world.world.requests_to("/articles/tournoi-de-noel")) targets.push_back(request.target());
  // Only false changes the address, by adding view=0. True, absent and null all send the bare
  // path, so counting is what the server does when nothing is said.
  EXPECT_EQ(targets, (std::vector<std::string>{"/articles/tournoi-de-noel", "/articles/tournoi-de-noel?view=0",
                                               "/articles/tournoi-de-noel", "/articles/tournoi-de-noel"}));
}

TEST(Reading, SignedInArticlesCarryTheTokenAndStaffSeeTheirRights) {
  CommunityWorld world;
  world.sign_in();
  auto reply = world.call("get_article", {{"slug", "season-4"}, {"countView", true}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value["draft"], true);
  EXPECT_EQ(reply.value["canPublish"], true);
  ASSERT_TRUE(world.call("get_articles").ok);
  // Covers both calls at once. The token must go out with the list as well as with the draft,
  // although nothing in the list's answer is checked for it.
  for (const auto& request : world.world.requests())
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kPlayerToken) << request.path;
}

TEST(Reading, SignedInWinnersAndProfilesMatchTheirGoldenAnswers) {
  CommunityWorld world;
  world.sign_in();
  auto winners = world.call("get_latest_winners");
  ASSERT_TRUE(winners.ok) << winners.value.dump();
  expect_golden(world, "latest-winners", winners.value);
  // back() is the latest request, so this has to stand before the profile loop, which adds
  // requests of its own. The limit of 5 comes from the command; the caller passes no argument.
  EXPECT_EQ(world.world.requests().back().target(), "/seasons/latest-winners?limit=5");

  struct Case {
    const char* golden;
    const char* uuid;
  } cases[] = {{"profile-host", kHostUuid},
               {"profile-staff", kStaffUuid},
               {"profile-current-player", kCurrentPlayerUuid},
               {"profile-former-player", kFormerPlayerUuid}};
  for (const auto& c : cases) {
    auto reply = world.call("get_orvelle_profile", {{"uuid", c.uuid}});
    ASSERT_TRUE(reply.ok) << c.golden << ": " << reply.value.dump();
    expect_golden(world, c.golden, reply.value);
  }
  // Looks at the winners request and the four profile requests together, since the world has kept
  // them all since it was made.
  for (const auto& request : world.world.requests())
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kPlayerToken) << request.path;
}

// A record keeps only the members it declares: extra, x and ratio vanish. Absent ones get their
// own default, which may be null, zero, false or, for inActiveSeason, true. Absent is not the same
// as null: a playerCount left out becomes 0 here, while one given as null is refused in the next
// test.
TEST(Reading, ProfileDefaultsAreFilledInAndUndeclaredMembersDropped) {
  CommunityWorld world;
  world.sign_in();
  world.world.script("GET", "/players/{uuid}",
                     {.status = 200,
                      .body = R"({"uuid":"U","extra":1,"seasons":[{"seasonNumber":2,"status":"FINISHED","eliminated":true,"x":0}],
                                  "stats":{"seasonsPlayed":1,"wins":0,"ratio":0.5}})"});
  auto reply = world.call("get_orvelle_profile", {{"uuid", "U"}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  // The comparison is on written text, so the order of the members is pinned too. A change in the
  // order in which they are declared or written would fail here even with equal values.
  EXPECT_EQ(write_json_compact(reply.value),
            R"({"uuid":"U","rank":null,"panelAccess":false,"inActiveSeason":true,"seasons":[{"seasonNumber":2,"name":null,)"
            R"("status":"FINISHED","finalPosition":null,"eliminated":true,"eliminationEpisode":null,"color":null,)"
            R"("finishedDate":null,"playerCount":0,"episodeCount":0,"jury":false,"highlights":{"patron":0,"vetoWins":0,)"
            R"("onBlock":0,"savedByVeto":0,"votesReceived":0}}],"stats":{"seasonsPlayed":1,"wins":0}})");
}

// One bad member refuses the whole answer; nothing is skipped or repaired. The page gets the same
// rejection in every case, and only stderr tells which member was at fault. The numeric rows go
// just past a range: 2147483648 is one more than a signed 32-bit integer holds, and -1 is one less
// than a count allows.
TEST(Reading, AnswersOfTheWrongShapeFailWholeAsTheNetworkErrorWithTheirDetail) {
  struct Case {
    const char* name;
    const char* command;
    Json args;
    const char* route;
    const char* body;
    const char* detail;  // after "[auth] erreur réseau: réponse API Orvelle inattendue: "
  } cases[] = {
      {"feed id a number", "get_feed", Json::object(), "/feed", R"({"items":[{"id":1,"type":"a","title":"t"}]})",
       "invalid type: an integer, expected a string for field `id` in `items`[0]"},
      {"feed button without url", "get_feed", Json::object(), "/feed",
       R"({"items":[{"id":"1","type":"a","title":"t","button":{"label":"l"}}]})", "missing field `url`"},
      {"feed without items", "get_feed", Json::object(), "/feed", R"({"item":[]})", "missing field `items`"},
      {"feed key twice", "get_feed", Json::object(), "/feed", R"({"items":[],"items":[]})", "duplicate field `items`"},
      {"views negative", "get_articles", Json::object(), "/articles", R"({"articles":[{"slug":"a","title":"t","views":-1}]})",
       "invalid value: integer -1 out of range"},
      {"season beyond 32 bits", "get_articles", Json::object(), "/articles",
       R"({"articles":[{"slug":"a","title":"t","season":2147483648}]})", "invalid value: integer 2147483648 out of range"},
      {"winner without uuid", "get_articles", Json::object(), "/articles",
       R"({"articles":[{"slug":"a","title":"t","seasonInfo":{"winner":{}}}]})", "missing field `uuid`"},
      {"login image bytes -1", "get_login_images", Json::object(), "/login-images",
       R"({"images":[{"id":"a","url":"/u","bytes":-1}]})", "invalid value: integer -1 out of range"},
      {"winners seasonNumber too large", "get_latest_winners", Json::object(), "/seasons/latest-winners",
       R"({"winners":[{"seasonNumber":3000000000,"winnerUuid":"u"}]})", "invalid value: integer 3000000000 out of range"},
      {"profile finalPosition fraction", "get_orvelle_profile", Json{{"uuid", "U"}}, "/players/{uuid}",
       R"({"uuid":"U","seasons":[{"seasonNumber":1,"status":"S","eliminated":false,"finalPosition":1.5}],"stats":{"seasonsPlayed":0,"wins":0}})",
       "invalid type: a floating point number, expected an integer for field `finalPosition`"},
      {"profile highlights without onBlock", "get_orvelle_profile", Json{{"uuid", "U"}}, "/players/{uuid}",
       R"({"uuid":"U","seasons":[{"seasonNumber":1,"status":"S","eliminated":false,"highlights":{"patron":0,"vetoWins":0,"savedByVeto":0,"votesReceived":0}}],"stats":{"seasonsPlayed":0,"wins":0}})",
       "missing field `onBlock`"},
      {"profile playerCount null", "get_orvelle_profile", Json{{"uuid", "U"}}, "/players/{uuid}",
       R"({"uuid":"U","seasons":[{"seasonNumber":1,"status":"S","eliminated":false,"playerCount":null}],"stats":{"seasonsPlayed":0,"wins":0}})",
       "invalid type: null, expected an integer for field `playerCount`"},
      {"profile uuid twice", "get_orvelle_profile", Json{{"uuid", "U"}}, "/players/{uuid}",
       R"({"uuid":"U","uuid":"V","seasons":[],"stats":{"seasonsPlayed":0,"wins":0}})", "duplicate field `uuid`"},
      {"profile without stats", "get_orvelle_profile", Json{{"uuid", "U"}}, "/players/{uuid}", R"({"uuid":"U","seasons":[]})",
       "missing field `stats`"},
      {"204 empty", "get_feed", Json::object(), "/feed", "", ""},
      {"128 levels", "get_article", Json{{"slug", "a"}}, "/articles/{slug}", nullptr, "recursion limit exceeded"},
  };
  CommunityWorld world;
  // The winners and profile commands send nothing without a session, so signing in lets their rows
  // reach the scripted answer. The other commands work either way.
  world.sign_in();
  for (const auto& c : cases) {
    // All rows share one world and several share a route, so the script of an earlier row must be
    // gone before the next one is set.
    world.world.clear_scripts();
    // A null body and an empty one mean different things in the table: null asks for 128 nested
    // arrays, built here, while "" is sent as it is and turns the status into 204.
    std::string body = c.body ? c.body : nested(128);
    world.world.script("GET", c.route, {.status = body.empty() ? 204 : 200, .body = body});
    // Made anew for each row and before the call, so that the text read below belongs to this call
    // alone.
    StderrCapture stderr_capture;
    auto reply = world.call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(reply.value, network_rejection()) << c.name;
    auto text = stderr_capture.text();
    EXPECT_TRUE(text.starts_with("[auth] erreur réseau: réponse API Orvelle inattendue: ")) << c.name << ": " << text;
    // The detail is searched for, not compared whole, so the message may say more around it. For
    // the 204 row the detail is empty and is found in any text, which leaves the prefix above as
    // that row's real check.
    EXPECT_NE(text.find(c.detail), std::string::npos) << c.name << ": " << text;
    EXPECT_TRUE(log_texts().empty()) << c.name;
  }
}

// Each answer is read up to the bound of what it holds and no further: one beyond it is the
// network error, whatever it is made of ("[[],[],…]" costs some 50 bytes of memory a byte).
TEST(Reading, AnswersBeyondTheirBoundAreRefusedWithASentence) {
  // Fills an array with "[]" up to the given size. The loop adds another "[]," only while that,
  // the closing "[]" and the tail still fit, so the result ends at most two bytes short of the
  // size. With head "[", tail "]" and 10 bytes it gives "[[],[],[]]", exactly 10.
  auto empty_arrays = [](std::string head, std::size_t bytes, std::string tail) {
    std::string body = head;
    while (body.size() + 3 + 2 + tail.size() <= bytes) body += "[],";
    // The last element carries no comma, which keeps the text valid JSON. The refusal can then
    // come only from a bound and not from the syntax.
    body += "[]";
    return body + tail;
  };
  // Spaces after a JSON value are allowed, so padding changes the size and nothing else. The size
  // must be at least that of the body: the subtraction is unsigned and would wrap round to a huge
  // count.
  auto padded = [](std::string body, std::size_t bytes) { return body + std::string(bytes - body.size(), ' '); };
  // Two bounds are tested, bytes and values. A feed of exactly 1048576 bytes passes and one byte
  // more is refused. Filled with empty arrays to the same size, it holds about 349,500 of them and
  // is refused for passing 65536 values. An article has four times both bounds: 4194304 bytes and
  // 262144 values.
  struct Case {
    const char* name;
    const char* command;
    Json args;
    const char* route;
    std::string body;
    std::string detail;  // after "[auth] erreur réseau: "; empty: accepted
  } cases[] = {
      {"feed at its bound", "get_feed", Json::object(), "/feed", padded(R"({"items":[]})", 1 << 20), ""},
      {"feed one byte beyond", "get_feed", Json::object(), "/feed", padded(R"({"items":[]})", (1 << 20) + 1),
       "réponse API Orvelle trop volumineuse sur /feed : plus de 1048576 octets, la limite de cette réponse"},
      {"feed of empty arrays", "get_feed", Json::object(), "/feed", empty_arrays(R"({"items":[)", 64 << 20, "]}"),
       "réponse API Orvelle trop volumineuse sur /feed : plus de 1048576 octets, la limite de cette réponse"},
      {"feed within its bytes, beyond its values", "get_feed", Json::object(), "/feed",
       empty_arrays(R"({"items":[)", 1 << 20, "]}"), "réponse API Orvelle inattendue: more than 65536 values"},
      {"articles beyond", "get_articles", Json::object(), "/articles", empty_arrays(R"({"articles":[)", 3 << 20, "]}"),
       "réponse API Orvelle trop volumineuse sur /articles : plus de 2097152 octets, la limite de cette réponse"},
      {"article at its bound", "get_article", Json{{"slug", "a"}, {"countView", true}}, "/articles/{slug}",
       padded(R"({"slug":"a","blocks":[]})", 4 << 20), ""},
      {"article beyond", "get_article", Json{{"slug", "a"}, {"countView", true}}, "/articles/{slug}",
       padded(R"({"slug":"a","blocks":[]})", (4 << 20) + 1),
       "réponse API Orvelle trop volumineuse sur /articles/a : plus de 4194304 octets, la limite de cette réponse"},
      {"article beyond its values", "get_article", Json{{"slug", "a"}, {"countView", true}}, "/articles/{slug}",
       empty_arrays("[", 4 << 20, "]"), "réponse API Orvelle inattendue: more than 262144 values"},
      {"profile beyond", "get_orvelle_profile", Json{{"uuid", "U"}}, "/players/{uuid}", padded("{}", (256 << 10) + 1),
       "réponse API Orvelle trop volumineuse sur /players/U : plus de 262144 octets, la limite de cette réponse"},
      {"winners beyond", "get_latest_winners", Json::object(), "/seasons/latest-winners", padded("{}", (64 << 10) + 1),
       "réponse API Orvelle trop volumineuse sur /seasons/latest-winners?limit=5 : plus de 65536 octets, la limite de "
       "cette réponse"},
      {"login images beyond", "get_login_images", Json::object(), "/login-images", padded("{}", (64 << 10) + 1),
       "réponse API Orvelle trop volumineuse sur /login-images : plus de 65536 octets, la limite de cette réponse"},
  };
  CommunityWorld world;
  world.sign_in();
  for (const auto& c : cases) {
    world.world.clear_scripts();
    world.world.script("GET", c.route, {.status = 200, .body = c.body});
    StderrCapture stderr_capture;
    auto reply = world.call(c.command, c.args);
    // An empty detail marks a row that must be accepted. It leaves the loop body here, since the
    // checks below are for refusals.
    if (c.detail.empty()) {
      EXPECT_TRUE(reply.ok) << c.name << ": " << reply.value.dump().substr(0, 200);
      continue;
    }
    EXPECT_EQ(reply.value, network_rejection()) << c.name;
    // Here the whole of stderr is compared, newline included, so a second line or a different path
    // in the sentence fails. The path is the one really sent, which is why the winners row carries
    // its query.
    EXPECT_EQ(stderr_capture.text(), "[auth] erreur réseau: " + c.detail + "\n") << c.name;
  }
  // A refusal too long to read still names its status.
  world.world.clear_scripts();
  // The body is one byte beyond the feed's bound. The expected line ends right after the colon and
  // space: none of the body is quoted, not even its beginning.
  world.world.script("GET", "/feed", {.status = 500, .body = std::string((1 << 20) + 1, 'x'), .content_type = "text/plain"});
  StderrCapture stderr_capture;
  EXPECT_EQ(world.call("get_feed").value, network_rejection());
  EXPECT_EQ(stderr_capture.text(), "[auth] erreur réseau: API Orvelle a répondu 500 Internal Server Error sur /feed: \n");
}

// The feed refuses a repeated "items" as a duplicate field, while an article takes the last value.
// Here title becomes "second", and inside the block t becomes "paragraph".
TEST(Reading, AnArticleKeepsTheLastOfARepeatedKeyAtAnyDepth) {
  // The article is a generic answer: no record declares its members, so none is refused twice.
  CommunityWorld world;
  world.world.script("GET", "/articles/{slug}",
                     {.status = 200,
                      .body = R"({"slug":"a","title":"first","blocks":[{"t":"text","src":"/x","t":"paragraph"}],"title":"second"})"});
  auto reply = world.call("get_article", {{"slug", "a"}, {"countView", true}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, *parse_json_strict(R"({"slug":"a","title":"second","blocks":[{"t":"paragraph","src":"/x"}]})"));
}

// The other side of the limit that the 128-level row crosses: 127 levels pass. The answer is a
// bare array, so this also shows that the command doesn't insist on an object.
TEST(Reading, AnswersOneLevelShallowerThanTheLimitAreAccepted) {
  CommunityWorld world;
  world.world.script("GET", "/articles/{slug}", {.status = 200, .body = nested(127)});
  EXPECT_TRUE(world.call("get_article", {{"slug", "a"}, {"countView", true}}).ok);
}

TEST(Reading, RefusalsNameThePathAndTheWholeBody) {
  CommunityWorld world;
  StderrCapture stderr_capture;
  auto reply = world.call("get_article", {{"slug", "absent"}, {"countView", false}});
  EXPECT_EQ(reply.value, network_rejection());
  auto text = stderr_capture.text();
  // countView is false, so the logged path carries view=0. The page is too long to write out here,
  // so its first and last words are checked, which shows that it was logged to its end.
  EXPECT_TRUE(text.starts_with("[auth] erreur réseau: API Orvelle a répondu 404 Not Found sur /articles/absent?view=0: "
                               "<!DOCTYPE html>"))
      << text;
  EXPECT_TRUE(text.ends_with("</html>\n")) << text;
}

// The app is built by hand so that its base can be a loopback port where nothing listens; the
// world only supplies the environment. Just the prefix is compared, as the cause after it is in
// the words of the system or library.
TEST(Reading, AnUnreachableApiIsTheNetworkErrorWithItsCause) {
  FakeWorld world;
  world.export_environment();
  HeadlessApp app(test_auth_config("https://127.0.0.1:" + std::to_string(closed_loopback_port())));
  StderrCapture stderr_capture;
  EXPECT_EQ(app.call("get_feed").value, network_rejection());
  EXPECT_TRUE(stderr_capture.text().starts_with("[auth] erreur réseau: API Orvelle injoignable: ")) << stderr_capture.text();
}

TEST(Reading, TrailingSlashesOfTheBaseAreDropped) {
  // If the two slashes were kept, the request would go to "///feed" and the picture's address
  // would hold them too. Both are checked because each is put together from the base.
  CommunityWorld world("//");
  auto reply = world.call("get_feed");
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value[0]["image"], world.world.base_url() + "/content/images/candidatures.png");
  EXPECT_EQ(world.world.requests().back().target(), "/feed");
}

TEST(Reading, ImagesSlowerThanThreeSecondsFailWithTheirOwnDetail) {
  CommunityWorld world;
  ::unsetenv("ORVELLE_TEST_IMAGES_DEADLINE_MS");
  // The delay passes the three seconds by half a second, so the deadline ends the call before the
  // answer arrives.
  world.world.script("GET", "/login-images", {.delay = 3500ms});
  world.world.script("GET", "/welcome-image", {.delay = 3500ms});
  StderrCapture stderr_capture;
  // Both calls start before either is waited for, so their delays overlap and the test waits about
  // three seconds and not six. Their messages may then come in either order, so each is searched
  // for on its own. Reading stderr has to wait until both answers are in.
  auto login = world.app->call_async("get_login_images");
  auto welcome = world.app->call_async("get_welcome_image");
  EXPECT_EQ(login.get().value, network_rejection());
  EXPECT_EQ(welcome.get().value, network_rejection());
  auto text = stderr_capture.text();
  EXPECT_NE(text.find("[auth] erreur réseau: API Orvelle trop lente (images de connexion)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[auth] erreur réseau: API Orvelle trop lente (image d'accueil)\n"), std::string::npos) << text;
}

TEST(Reading, NoWelcomeImageAnswersNull) {
  // A null image and an absent one are the same to the page: a successful call whose value is
  // null, not a rejection.
  for (const char* body : {R"({"image":null})", "{}"}) {
    CommunityWorld world;
    world.world.script("GET", "/welcome-image", {.status = 200, .body = body});
    auto reply = world.call("get_welcome_image");
    ASSERT_TRUE(reply.ok) << body;
    EXPECT_EQ(reply.value, Json(nullptr)) << body;
  }
}

// The session is checked before anything is sent. The empty request list shows it, which the
// rejection alone could not.
TEST(Reading, SignedOutWinnersAndProfilesSendNothing) {
  CommunityWorld world;
  EXPECT_EQ(world.call("get_latest_winners").value, invalid_session_rejection());
  EXPECT_EQ(world.call("get_orvelle_profile", {{"uuid", kHostUuid}}).value, invalid_session_rejection());
  EXPECT_TRUE(world.world.requests().empty());
}

// The two commands protect the path in different ways. A bad slug is refused before any request. A
// uuid is sent whatever it holds, but must stay a single segment under /players/ and add no query.
TEST(Reading, RefusedSlugsAndHostileUuidsNeverReachAnotherEndpoint) {
  CommunityWorld world;
  world.sign_in();
  for (const char* slug : {"", "a/b", "a?b", "a#b", "a b", "été", "../feed"})
    EXPECT_EQ(world.call("get_article", {{"slug", slug}, {"countView", true}}).value, invalid_session_rejection()) << slug;
  EXPECT_TRUE(world.world.requests().empty());

  for (const char* uuid : {"../feed", "a/b", "x?view=0", "x#frag"}) {
    // Cleared for each uuid so that the count of exactly one below speaks of this call. That count
    // is an ASSERT because requests[0] is read after it.
    world.world.clear_requests();
    EXPECT_EQ(world.call("get_orvelle_profile", {{"uuid", uuid}}).value, network_rejection()) << uuid;
    auto requests = world.world.requests();
    ASSERT_EQ(requests.size(), 1u) << uuid;
    EXPECT_EQ(requests[0].query, "") << uuid;
    EXPECT_TRUE(requests[0].path.starts_with("/players/")) << uuid;
    // The search starts just behind "/players/", at index 9, so any slash found would be one that
    // came from the uuid and opened a further segment.
    EXPECT_EQ(requests[0].path.find('/', std::string("/players/").size()), std::string::npos) << requests[0].path;
  }
}
