// The staff's article, season and picture commands against the fake world.
#include <gtest/gtest.h>

#include <fstream>

#include "community_world.hpp"
#include "kit/stderr_capture.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

// The members arrive in the editor's order; they must leave sorted.
Json new_article() {
  // The picture path is relative on purpose, so that tests can watch it come back absolute.
  return *parse_json_strict(
      R"({"title":"Tournoi d'hiver","image":null,"blocks":[{"t":"paragraph","children":[{"text":"Rendez-vous le 3 janvier.","t":"text"}]},)"
      R"({"t":"image","src":"/content/images/noel.png","alt":"","layout":"center"}],"card":null})");
}

// The bytes are no real picture: the tests here need only a file of an exact size. Size 0 gives an
// empty file.
void write_file(const std::filesystem::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, '\x42');
}

}  // namespace

TEST(Editing, CreateSavePublishReadDeleteAsTheEditorDoes) {
  CommunityWorld world;
  world.sign_in();

  auto created = world.call("create_article", {{"article", new_article()}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  auto posted = world.world.last_request_to("/articles");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->method, "POST");
  // Sorting reaches the nested objects: "t" now follows "children" in the paragraph. The blocks
  // themselves keep their order. The picture path leaves as it was given, since only answers are
  // made absolute.
  EXPECT_EQ(posted->body,
            R"({"blocks":[{"children":[{"t":"text","text":"Rendez-vous le 3 janvier."}],"t":"paragraph"},)"
            R"({"alt":"","layout":"center","src":"/content/images/noel.png","t":"image"}],"card":null,"image":null,)"
            R"("title":"Tournoi d'hiver"})");
  auto slug = created.value["slug"].get<std::string>();
  EXPECT_EQ(slug, "brouillon-1");
  // The answer comes back sorted, its pictures absolute.
  EXPECT_EQ(created.value["blocks"][1]["src"], world.world.base_url() + "/content/images/noel.png");
  // The first key is "author", which sorts before "blocks" and "title", so the answer was sorted
  // as well.
  EXPECT_EQ(created.value.begin().key(), "author");

  Json edited = new_article();
  edited["title"] = "Le tournoi d'hiver";
  // Both the card and its applications are written out of name order, so the body check below has
  // something to sort at two levels.
  edited["card"] = Json{{"button", nullptr}, {"applications", Json{{"open", true}, {"deadline", "2027-01-02"}}}};
  auto saved = world.call("save_article", {{"slug", slug}, {"article", edited}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  auto put = world.world.last_request_to("/articles/" + slug);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->method, "PUT");
  EXPECT_TRUE(put->body.find(R"("card":{"applications":{"deadline":"2027-01-02","open":true},"button":null})") !=
              std::string::npos)
      << put->body;
  EXPECT_EQ(saved.value["title"], "Le tournoi d'hiver");

  auto published = world.call("set_article_published", {{"slug", slug}, {"published", true}});
  ASSERT_TRUE(published.ok) << published.value.dump();
  // Publishing renames the draft after its title: "Le tournoi d'hiver" becomes le-tournoi-d-hiver.
  // From here on the old slug is no longer the one to use.
  EXPECT_EQ(published.value, "le-tournoi-d-hiver");
  // The request itself still went to the draft's slug, since the new one is known only from its
  // answer.
  EXPECT_EQ(world.world.last_request_to("/articles/" + slug + "/publication")->body, R"({"published":true})");

  auto read = world.call("get_article", {{"slug", published.value}, {"countView", false}});
  ASSERT_TRUE(read.ok) << read.value.dump();
  EXPECT_EQ(read.value["draft"], false);
  EXPECT_EQ(read.value["views"], 0);
  // countView false is sent as view=0, and the views count in the answer stays at 0.
  EXPECT_EQ(world.world.requests().back().target(), "/articles/le-tournoi-d-hiver?view=0");
  auto listed = world.call("get_articles");
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.value[0]["slug"], "le-tournoi-d-hiver");

  auto deleted = world.call("delete_article", {{"slug", "le-tournoi-d-hiver"}});
  ASSERT_TRUE(deleted.ok) << deleted.value.dump();
  EXPECT_EQ(deleted.value, Json(nullptr));
  EXPECT_FALSE(world.community.article("le-tournoi-d-hiver"));
  // No request has been cleared, so this covers the whole sequence, reading and listing included.
  for (const auto& request : world.world.requests())
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kPlayerToken) << request.path;
}

TEST(Editing, DraftsAreListedWithAbsolutePictures) {
  CommunityWorld world;
  world.sign_in();
  auto drafts = world.call("get_article_drafts");
  ASSERT_TRUE(drafts.ok) << drafts.value.dump();
  expect_golden(world, "drafts", drafts.value);
  // An answer without a "drafts" list, whatever its shape, gives an empty list and not an error.
  // The last body has the key "draft", one letter short.
  for (const char* body : {"[]", "{}", R"({"draft":[]})"}) {
    // times = 1 limits the script to a single request, so each body serves its own call and none
    // is left over for the next.
    world.world.script("GET", "/articles/drafts", {.status = 200, .body = body, .times = 1});
    EXPECT_EQ(world.call("get_article_drafts").value, Json::array()) << body;
  }
  world.world.script("GET", "/articles/drafts",
                     {.status = 200, .body = R"({"drafts":[{"slug":"x","image":"/content/images/a.png"}]})", .times = 1});
  EXPECT_EQ(world.call("get_article_drafts").value,
            Json::array({Json{{"image", world.world.base_url() + "/content/images/a.png"}, {"slug", "x"}}}));
}

TEST(Editing, RefusedSlugsFailBeforeTheSessionAndSendNothing) {
  // A bad slug and a missing session get the same rejection. The signed-in pass is therefore the
  // one that proves the slug itself is refused.
  for (bool signed_in : {false, true}) {
    CommunityWorld world;
    if (signed_in) world.sign_in();
    for (const char* slug : {"", "a b", "é", "a/b", "a_b", "a?b", "a#b"}) {
      EXPECT_EQ(world.call("save_article", {{"slug", slug}, {"article", new_article()}}).value, invalid_session_rejection());
      EXPECT_EQ(world.call("delete_article", {{"slug", slug}}).value, invalid_session_rejection());
      EXPECT_EQ(world.call("set_article_published", {{"slug", slug}, {"published", true}}).value,
                invalid_session_rejection());
    }
    // The slug would become part of the request path, so one such as "a/b" or "a?b" has to be
    // stopped before anything is sent.
    EXPECT_TRUE(world.world.requests().empty());
  }
}

TEST(Editing, SignedOutEveryStaffCommandSendsNothing) {
  CommunityWorld world;
  for (auto [name, args] : std::initializer_list<std::pair<const char*, Json>>{
           {"get_article_drafts", Json::object()},
           {"create_article", Json{{"article", new_article()}}},
           {"save_article", Json{{"slug", "x"}, {"article", new_article()}}},
           {"set_article_published", Json{{"slug", "x"}, {"published", true}}},
           {"delete_article", Json{{"slug", "x"}}},
           {"pick_article_image", Json::object()},
           {"search_players", Json{{"query", "no"}}},
           {"set_season_settings", Json{{"season", 4}, {"settings", Json{{"color", "#000000"}}}}},
           {"set_season_published", Json{{"season", 4}, {"published", true}}}})
    EXPECT_EQ(world.call(name, args).value, invalid_session_rejection()) << name;
  EXPECT_TRUE(world.world.requests().empty());
  // For pick_article_image the session is checked before the file picker opens; a signed-out
  // player is not asked to choose a file in vain.
  EXPECT_TRUE(world.app->dialogs().requests().empty());
}

TEST(Editing, PublicationAnswersTheServicesSlugOrTheOneGiven) {
  struct Case {
    const char* name;
    const char* body;
    Json expected;
  } cases[] = {
      {"renamed", R"({"slug":"nouveau-nom"})", "nouveau-nom"},
      {"no slug", R"({"ok":true})", "season-4"},
      {"null slug", R"({"slug":null})", "season-4"},
      {"an array", R"([1])", "season-4"},
      {"a slug with a blank", R"({"slug":"a b"})", invalid_session_rejection()},
  };
  // A string slug in the answer replaces the one given. When it is absent, null or the answer is
  // no object, the command falls back to season-4. A new slug is checked by the same rule as a
  // given one, so "a b" is refused even though the service answered 200.
  for (const auto& c : cases) {
    CommunityWorld world;
    world.sign_in();
    world.world.script("POST", "/articles/{slug}/publication", {.status = 200, .body = c.body});
    auto reply = world.call("set_article_published", {{"slug", "season-4"}, {"published", false}});
    EXPECT_EQ(reply.value, c.expected) << c.name;
    EXPECT_EQ(world.world.requests().back().body, R"({"published":false})") << c.name;
  }
}

TEST(Editing, RefusalsCarryTheServicesWordsAndA403LeavesNoLogLine) {
  CommunityWorld world;
  world.sign_in();
  // For articles, the service's own "error" text becomes the message shown to the player, and the
  // refusal is not logged.
  world.world.script("POST", "/articles", {.status = 403, .body = R"({"error":"Réservé au staff."})"});
  EXPECT_EQ(world.call("create_article", {{"article", new_article()}}).value, operation_rejection("Réservé au staff."));
  EXPECT_TRUE(log_texts().empty());

  // A 204 has no JSON to read, so the deletion is reported as an unexpected answer although the
  // status means success.
  world.world.script("DELETE", "/articles/{slug}", {.status = 204, .body = ""});
  EXPECT_EQ(world.call("delete_article", {{"slug", "tournoi-de-noel"}}).value,
            operation_rejection("Réponse du serveur inattendue."));
}

TEST(Editing, DeletingASeasonSummaryResetsItAndAnswersNull) {
  CommunityWorld world;
  world.sign_in();
  // Read before the save, as the text that the deletion has to bring back.
  auto original = world.community.article("season-2");
  ASSERT_TRUE(world.call("save_article", {{"slug", "season-2"}, {"article", new_article()}}).ok);
  auto reset = world.call("delete_article", {{"slug", "season-2"}});
  EXPECT_EQ(reset.value, Json(nullptr));
  // Deleting a season summary does not remove it, unlike the ordinary article deleted earlier: the
  // fake puts the original content back.
  EXPECT_EQ(world.community.article("season-2"), original);
}

TEST(Seasons, SettingsAndPublicationPostTheirBodiesAndAnswerNull) {
  CommunityWorld world;
  world.sign_in();
  auto settings = world.call("set_season_settings", {{"season", 4}, {"settings", Json{{"color", "#123456"}}}});
  EXPECT_TRUE(settings.ok) << settings.value.dump();
  EXPECT_EQ(settings.value, Json(nullptr));
  auto request = world.world.requests().back();
  EXPECT_EQ(request.target(), "/seasons/4/settings");
  EXPECT_EQ(request.body, R"({"color":"#123456"})");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kPlayerToken);
  // Read from the fake's own store, which shows that the setting was applied and not only sent.
  EXPECT_EQ((*world.community.article("season-4"))["seasonInfo"]["color"], "#123456");

  auto published = world.call("set_season_published", {{"season", 4}, {"published", true}});
  EXPECT_EQ(published.value, Json(nullptr));
  EXPECT_EQ(world.world.requests().back().target(), "/seasons/4/publication");
  EXPECT_EQ(world.world.requests().back().body, R"({"published":true})");
  auto listed = world.call("get_articles");
  ASSERT_TRUE(listed.ok);
  bool found = false;
  // Looks through the whole list, because the season's position in it is not what is being tested.
  for (const auto& listing : listed.value) found = found || listing["slug"] == "season-4";
  EXPECT_TRUE(found);
}

// Season commands have one failure answer. A 403 does not pass on the service's words as the
// article commands do, and an empty 204 or a plain-text 200 is a network error even though the
// status means success.
TEST(Seasons, EveryRefusalIsTheNetworkErrorEvenWhenTheChangeWasMade) {
  struct Case {
    const char* name;
    Scripted scripted;
  } cases[] = {
      {"403 with an error", {.status = 403, .body = R"({"error":"Réservé au staff."})"}},
      {"204 empty", {.status = 204, .body = ""}},
      {"not JSON", {.status = 200, .body = "ok", .content_type = "text/plain"}},
  };
  for (const auto& c : cases) {
    CommunityWorld world;
    world.sign_in();
    world.world.script("POST", "/seasons/{season}/publication", c.scripted);
    world.world.script("POST", "/seasons/{season}/settings", c.scripted);
    StderrCapture stderr_capture;
    EXPECT_EQ(world.call("set_season_published", {{"season", 3}, {"published", false}}).value, network_rejection()) << c.name;
    EXPECT_EQ(world.call("set_season_settings", {{"season", 12}, {"settings", Json{{"name", nullptr}}}}).value,
              network_rejection())
        << c.name;
    if (c.scripted.status == 403) {
      // The player sees only the general message, so the status and path have to be found on
      // standard error. They are checked for the 403 alone.
      EXPECT_NE(stderr_capture.text().find("API Orvelle a répondu 403 Forbidden sur /seasons/3/publication: "),
                std::string::npos)
          << stderr_capture.text();
    }
  }
}

TEST(Seasons, AnAnswerRepeatingAKeyIsASuccess) {
  // The service made the change; its answer is generic, so a repeated key is no failure.
  CommunityWorld world;
  world.sign_in();
  world.world.script("POST", "/seasons/{season}/publication", {.status = 200, .body = R"({"ok":true,"ok":true})"});
  // Here the repeated key is inside a nested object; the answer above repeats one at the top
  // level.
  world.world.script("POST", "/seasons/{season}/settings", {.status = 200, .body = R"({"season":{"n":1,"n":2}})"});
  EXPECT_EQ(world.call("set_season_published", {{"season", 3}, {"published", false}}).value, Json(nullptr));
  EXPECT_EQ(world.call("set_season_settings", {{"season", 3}, {"settings", Json{{"color", "#000000"}}}}).value, Json(nullptr));
}

TEST(Seasons, SeasonNumbersOutsideThirtyTwoBitsAreRefusedByTheShell) {
  CommunityWorld world;
  world.sign_in();
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold. The others
  // are negative, fractional and a number written as text.
  for (Json season : {Json(-1), Json(2.5), Json(4294967296LL), Json("3")}) {
    auto reply = world.call("set_season_published", {{"season", season}, {"published", true}});
    EXPECT_FALSE(reply.ok);
    // The rejection is a plain string and not an object with a kind and a message: the arguments
    // are refused before the command runs.
    EXPECT_TRUE(reply.value.is_string()) << reply.value.dump();
  }
  EXPECT_TRUE(world.world.requests().empty());
}

TEST(PlayerSearch, SendsTheQueryFormEncodedAndAnswersThePlayers) {
  CommunityWorld world;
  world.sign_in();
  auto reply = world.call("search_players", {{"query", "noe b"}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  // The blank is sent as "+", as form encoding has it, and not as "%20".
  EXPECT_EQ(world.world.requests().back().target(), "/players/search?q=noe+b");
  EXPECT_EQ(reply.value, Json::array());
  reply = world.call("search_players", {{"query", "noe"}});
  EXPECT_EQ(reply.value, Json::array({Json{{"username", "Noe_Builder"}, {"uuid", kFormerPlayerUuid}}}));
  EXPECT_EQ(world.call("search_players", {{"query", ""}}).value, Json::array());
  // An empty query is still sent to the service; the command does not answer it by itself.
  EXPECT_EQ(world.world.requests().back().target(), "/players/search?q=");

  // Answers of an unexpected shape count as no players found. Only a refusal, such as the 403
  // below, becomes an error.
  for (const char* body : {R"({"results":[1]})", "[1]"}) {
    world.world.script("GET", "/players/search", {.status = 200, .body = body, .times = 1});
    EXPECT_EQ(world.call("search_players", {{"query", "x"}}).value, Json::array()) << body;
  }
  world.world.script("GET", "/players/search", {.status = 403, .body = R"({"error":"Réservé au staff."})", .times = 1});
  EXPECT_EQ(world.call("search_players", {{"query", "x"}}).value, operation_rejection("Réservé au staff."));
}

TEST(ArticleImage, UploadsUpToEightMebibytesAndRefusesOneByteMoreUnread) {
  CommunityWorld world;
  world.sign_in();
  world.app->attach_log();
  TempDir folder;
  auto exact = folder.path() / "exact.png";
  auto over = folder.path() / "over.png";
  // 8 × 1024 × 1024 is 8388608 bytes, the largest size accepted. The second file has 8388609.
  write_file(exact, 8 * 1024 * 1024);
  write_file(over, 8 * 1024 * 1024 + 1);

  // The answer has to be planted before the call, since the command opens the dialog while it
  // runs.
  world.app->dialogs().answer(std::vector<std::filesystem::path>{exact});
  auto uploaded = world.call("pick_article_image");
  ASSERT_TRUE(uploaded.ok) << uploaded.value.dump();
  EXPECT_EQ(uploaded.value, world.world.base_url() + "/content/images/envoi-1");
  auto sent = world.world.last_request_to("/articles/images");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->body.size(), 8u * 1024 * 1024);
  EXPECT_EQ(sent->header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(world.community.uploaded("/content/images/envoi-1")->size(), 8u * 1024 * 1024);

  // Removes the successful upload from the record, so that the check for no requests speaks only
  // of the oversized file.
  world.world.clear_requests();
  world.app->dialogs().answer(std::vector<std::filesystem::path>{over});
  EXPECT_EQ(world.call("pick_article_image").value, operation_rejection("Image trop lourde (8 Mo au maximum)."));
  EXPECT_TRUE(world.world.requests().empty());
  // The player is told the limit, while the log keeps the exact size that was refused.
  EXPECT_EQ(log_texts(), std::vector<std::string>{"Erreur : 8388609 octets"});

  auto dialogs = world.app->dialogs().requests();
  // Two calls, two dialogs: the size can be checked only after a file has been chosen, so the
  // refused call opened one too.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].title, "");
  EXPECT_FALSE(dialogs[0].multiple);
  ASSERT_EQ(dialogs[0].filters.size(), 1u);
  EXPECT_EQ(dialogs[0].filters[0].name, "Images");
  EXPECT_EQ(dialogs[0].filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp"}));
}

TEST(ArticleImage, AFileLongerThanItsSizeSaysIsReadNoFurtherThanTheLimit) {
  // /proc/self/pagemap says it is empty and reads on for gigabytes, like a picture that grew
  // after its size was checked: it is refused after 8 MiB and one byte, and nothing is sent.
  CommunityWorld world;
  world.sign_in();
  world.app->dialogs().answer(std::vector<std::filesystem::path>{"/proc/self/pagemap"});
  // The limit is applied to the bytes actually read. Relying on the reported size of 0 would let
  // this file through.
  EXPECT_EQ(world.call("pick_article_image").value, operation_rejection("Image trop lourde (8 Mo au maximum)."));
  EXPECT_TRUE(world.world.requests().empty());
}

TEST(ArticleImage, CancelAnswersNullAndUnreadableOrPathlessAnswersFail) {
  CommunityWorld world;
  world.sign_in();
  // No answer has been planted, which the dialog treats as a cancel. That is a normal outcome:
  // null, with nothing in the log.
  EXPECT_EQ(world.call("pick_article_image").value, Json(nullptr));
  EXPECT_TRUE(log_texts().empty());

  TempDir folder;
  // The folder exists but the file was never created, so the failure comes from opening the chosen
  // file.
  world.app->dialogs().answer(std::vector<std::filesystem::path>{folder.path() / "gone.png"});
  EXPECT_EQ(world.call("pick_article_image").value, operation_rejection("Fichier illisible."));

  auto empty = folder.path() / "empty.png";
  write_file(empty, 0);
  // The returned path is joined to the base as it stands. "nom.png" has no leading slash, and none
  // is added.
  world.world.script("POST", "/articles/images", {.status = 200, .body = R"({"path":"nom.png"})", .times = 1});
  world.app->dialogs().answer(std::vector<std::filesystem::path>{empty});
  EXPECT_EQ(world.call("pick_article_image").value, world.world.base_url() + "nom.png");
  ASSERT_TRUE(world.world.last_request_to("/articles/images"));
  // An empty file is not refused: it is sent with an empty body.
  EXPECT_EQ(world.world.last_request_to("/articles/images")->body, "");

  // The upload was answered with 200, but without a path there is no picture address to give back,
  // so the command fails.
  for (const char* body : {"{}", R"({"path":null})", "[]"}) {
    world.world.script("POST", "/articles/images", {.status = 200, .body = body, .times = 1});
    world.app->dialogs().answer(std::vector<std::filesystem::path>{empty});
    EXPECT_EQ(world.call("pick_article_image").value, operation_rejection("Réponse du serveur inattendue.")) << body;
  }
  auto logged = log_texts();
  EXPECT_EQ(logged.back(), "Erreur : /articles/images : chemin absent");

  // This is the dialog itself failing, not the player cancelling. It has to be an error, where a
  // cancel answers null.
  world.app->dialogs().answer(std::unexpected(std::string("no portal")));
  EXPECT_EQ(world.call("pick_article_image").value, operation_rejection("Impossible d'ouvrir le sélecteur de fichiers."));
}
