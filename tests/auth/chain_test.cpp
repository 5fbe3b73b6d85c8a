// The Xbox Live, XSTS and Minecraft services chain against the fake services, and the
// decoding of their answers.
#include <gtest/gtest.h>

#include "auth/flow.hpp"
#include "auth/minecraft.hpp"
#include "core/launcher_log.hpp"
#include "kit/log_texts.hpp"
#include "kit/memory_secret_store.hpp"
#include "kit/sign_in_world.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {


MicrosoftTokens fresh_tokens(SignInWorld& w) {
  // The exchange goes through the fake token endpoint, so its request is recorded in the same
  // world as those of the chain that follows.
  auto tokens = refresh_microsoft_token(w.app->context().config, w.fake.grant_refresh_token(FakePlayer{}));
  // ASSERT_TRUE would not compile in a function that returns a value. After a failed exchange the
  // caller goes on with default tokens, and the failure is already recorded.
  EXPECT_TRUE(tokens);
  return tokens.value_or(MicrosoftTokens{});
}

}  // namespace

// The last argument of complete_sign_in turns progress events off. Logging does not depend on it:
// the four steps still write a start line and a completion line each, eight in all.
TEST(SignInChain, WithoutProgressItStoresTheAccountAndLogsTheSameLines) {
  SignInWorld w;
  auto tokens = fresh_tokens(w);
  auto account = complete_sign_in(w.app->context(), tokens, false);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->uuid, kPlayerUuid);
  EXPECT_EQ(account->username, "Alice");
  EXPECT_TRUE(account->access_token.starts_with("mc-access-"));
  EXPECT_TRUE(w.app->events().payloads("auth-progress").empty());
  EXPECT_EQ(log_texts(), (std::vector<std::string>{
                             "[connexion] Xbox Live…", "[connexion] Xbox Live OK",
                             "[connexion] Vérification du compte Xbox (XSTS)…", "[connexion] XSTS OK",
                             "[connexion] Connexion à Minecraft Services…", "[connexion] Minecraft Services OK",
                             "[connexion] Récupération du profil…",
                             std::string("[connexion] Profil récupéré : Alice (") + kPlayerUuid + ")"}));
  // What is kept is the Microsoft refresh token, not the short-lived Minecraft access token
  // returned in the account.
  EXPECT_EQ(w.app->secrets().lookup("com.orvelle.vivero", kPlayerUuid).value(), tokens.refresh_token);
  // The chain's requests carry no user agent.
  for (const auto& request : w.world.requests()) {
    // This path belongs to the exchange made by fresh_tokens, not to the chain, so it is left out
    // of the check.
    if (request.path != "/consumers/oauth2/v2.0/token") {
      EXPECT_FALSE(request.header("User-Agent")) << request.path;
    }
  }
}

// Each row replaces the answer of one service and leaves the others as the fake world provides
// them, so the chain passes every earlier step and stops at the chosen one.
TEST(SignInChain, RefusedOrMalformedAnswersFailTheirStep) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    Scripted answer;
    const char* kind;
    std::string stderr_text;  // exact, or a prefix when it ends with "*"
    // The number of the failing step, counted from 1: Xbox Live, XSTS, Minecraft login, profile.
    // It is also the number of progress events expected, since a step reports when it begins.
    std::size_t progress_reached;
  } cases[] = {
      {"Xbox: empty xui", "POST", "/user/authenticate",
       Scripted{.status = 200, .body = R"({"Token":"t","DisplayClaims":{"xui":[]}})"}, "xbox_live_failed",
       "[auth] échec Xbox Live: aucun user hash (uhs) dans la réponse\n", 1},
      {"Xbox: no Token", "POST", "/user/authenticate",
       Scripted{.status = 200, .body = R"({"DisplayClaims":{"xui":[{"uhs":"u"}]}})"}, "xbox_live_failed",
       "[auth] échec Xbox Live: réponse inattendue: missing field `Token`\n", 1},
      {"Xbox: Token twice", "POST", "/user/authenticate",
       Scripted{.status = 200, .body = R"({"Token":"a","Token":"b","DisplayClaims":{"xui":[{"uhs":"u"}]}})"},
       "xbox_live_failed", "[auth] échec Xbox Live: réponse inattendue: duplicate field `Token`\n", 1},
      {"Xbox: not JSON, never quoted", "POST", "/user/authenticate",
       Scripted{.status = 200, .body = R"({"Token":"secret-xbox-token-0001)"}, "xbox_live_failed",
       "[auth] échec Xbox Live: réponse inattendue: [json.exception.parse_error*", 1},
      {"Xbox: 503", "POST", "/user/authenticate", Scripted{.status = 503, .body = "busy", .content_type = "text/plain"},
       "xbox_live_failed", "[auth] échec Xbox Live: HTTP 503 Service Unavailable: busy\n", 1},
      {"Xbox: connection cut", "POST", "/user/authenticate", Scripted{.cut_connection = true}, "xbox_live_failed",
       "[auth] échec Xbox Live: *", 1},
      {"XSTS: 401 for another reason", "POST", "/xsts/authorize",
       Scripted{.status = 401, .body = R"({"XErr":2148916238})"}, "xsts_failed",
       "[auth] échec XSTS: 401: {\"XErr\":2148916238}\n", 2},
      {"XSTS: no xui", "POST", "/xsts/authorize", Scripted{.status = 200, .body = R"({"Token":"t","DisplayClaims":{}})"},
       "xsts_failed", "[auth] échec XSTS: réponse inattendue: missing field `xui`\n", 2},
      {"Minecraft login: 500", "POST", "/authentication/login_with_xbox",
       Scripted{.status = 500, .body = "oops", .content_type = "text/plain"}, "minecraft_auth_failed",
       "[auth] échec Minecraft Services: HTTP 500 Internal Server Error: oops\n", 3},
      {"Minecraft login: no access_token", "POST", "/authentication/login_with_xbox",
       Scripted{.status = 200, .body = R"({"username":"x"})"}, "minecraft_auth_failed",
       "[auth] échec Minecraft Services: réponse inattendue: missing field `access_token`\n", 3},
      {"profile: 429 without Retry-After", "GET", "/minecraft/profile", Scripted{.status = 429}, "rate_limited",
       "[auth] limite de requêtes Minecraft Services (429), Retry-After: None\n", 4},
      {"profile: no name", "GET", "/minecraft/profile",
       Scripted{.status = 200, .body = R"({"id":"0123456789abcdef0123456789abcdef"})"}, "minecraft_auth_failed",
       "[auth] échec Minecraft Services: réponse inattendue: missing field `name`\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInWorld w;
    auto tokens = fresh_tokens(w);
    w.world.script(c.method, c.path, c.answer);
    // The line count at the end of the loop must cover this chain only, so lines logged earlier
    // are dropped first.
    clear_log_buffer();
    // Capture starts after the token exchange, so the text compared below comes from the chain
    // alone.
    StderrCapture err;

    auto account = complete_sign_in(w.app->context(), tokens, true);
    ASSERT_FALSE(account);
    EXPECT_EQ(kind_name(account.error().kind), c.kind);
    // The star stands for wording that the tests do not fix, such as the JSON parser's own
    // message. It is cut off before the prefix is compared.
    if (c.stderr_text.ends_with('*'))
      EXPECT_TRUE(err.text().starts_with(c.stderr_text.substr(0, c.stderr_text.size() - 1))) << err.text();
    else
      EXPECT_EQ(err.text(), c.stderr_text);
    // The "not JSON" row sends a truncated body holding this token. Its stderr is compared only by
    // prefix, and a parser message can quote its input, so the rest of the text needs this check.
    EXPECT_EQ(err.text().find("secret-xbox-token"), std::string::npos);
    // Progress stops at the failed step; nothing is stored; no failure line in the log.
    auto progress = w.app->events().payloads("auth-progress");
    // This must be an ASSERT: with no events, the call to back() on the next line would be
    // undefined.
    ASSERT_EQ(progress.size(), c.progress_reached);
    // The last event carries the number of the step that was under way. A failure at XSTS gives
    // two events, the second with "completed" equal to 2.
    EXPECT_EQ(progress.back()["completed"], c.progress_reached);
    EXPECT_TRUE(dynamic_cast<MemorySecretStore&>(w.app->secrets()).items().empty());
    EXPECT_FALSE(std::filesystem::exists(w.app->data_dir() / "accounts"));
    // Steps that pass log two lines and the failing one logs only its start. A failure at step 3
    // therefore gives 2 * 3 - 1 = 5 lines.
    EXPECT_EQ(log_texts().size(), 2 * c.progress_reached - 1);
  }
}

// A service that sends the chain's POST on to another host (a 307 keeps the method and the
// body, which holds the Microsoft token or an Xbox token) is refused at that step: the body
// goes nowhere else.
TEST(SignInChain, PostsFollowNoRedirectToAnotherOrigin) {
  // The table covers the three POST steps, which carry a token in their body. The profile request
  // is a GET and is not part of it.
  struct Case {
    const char* path;
    const char* kind;
    std::string stderr_prefix;
    std::size_t progress_reached;
  } cases[] = {
      {"/user/authenticate", "xbox_live_failed", "[auth] échec Xbox Live: redirect to another origin refused", 1},
      {"/xsts/authorize", "xsts_failed", "[auth] échec XSTS: redirect to another origin refused", 2},
      {"/authentication/login_with_xbox", "minecraft_auth_failed",
       "[auth] échec Minecraft Services: redirect to another origin refused", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SignInWorld w;
    auto tokens = fresh_tokens(w);
    std::string port = std::to_string(w.world.port());
    // The target exists and would answer normally, so a redirect that was followed would show up
    // as a recorded request instead of a failed connection.
    w.world.route("POST", "/collect", [](const FakeRequest&) { return FakeResponse::json(Json::object()); });
    // The redirect leads back to the same server and port under the name localhost, so the host
    // name alone makes it another origin.
    w.world.route("POST", c.path,
                  [&](const FakeRequest&) { return FakeResponse::redirect("https://localhost:" + port + "/collect", 307); });
    StderrCapture err;
    auto account = complete_sign_in(w.app->context(), tokens, true);
    ASSERT_FALSE(account);
    EXPECT_EQ(kind_name(account.error().kind), c.kind);
    EXPECT_TRUE(err.text().starts_with(c.stderr_prefix)) << err.text();
    // An error from the chain is not enough, because the body could have been sent before the
    // failure. This proves that nothing arrived at the target.
    EXPECT_TRUE(w.world.requests_to("/collect").empty());
    EXPECT_EQ(w.app->events().payloads("auth-progress").size(), c.progress_reached);
  }
}

// Seconds are rounded up to whole minutes: 60 gives 1, 61 gives 2 and "+30" gives 1. Zero and
// values that do not parse give the vague "quelques minutes" text. The largest 64-bit value must
// round up as well, so adding 59 before dividing by 60 would wrap around and give a wrong result;
// one more than that value no longer parses.
TEST(MinecraftServices, RateLimitMessageFollowsRetryAfter) {
  struct Case {
    // Without a value the response gets no headers. The row with a control character splits its
    // literal in two because "\x010" would be read as one longer hex escape.
    std::optional<std::string> retry_after;
    std::string message;
    // The parsed number, not the raw header text: " 120\t" is logged as Some(120). Zero is logged
    // as Some(0) although its message is the same as for an unreadable value.
    std::string logged;
  } cases[] = {
      {"61", "Trop de tentatives de connexion. Patientez environ 2 min puis réessayez.", "Some(61)"},
      {"60", "Trop de tentatives de connexion. Patientez environ 1 min puis réessayez.", "Some(60)"},
      {"+30", "Trop de tentatives de connexion. Patientez environ 1 min puis réessayez.", "Some(30)"},
      {" 120\t", "Trop de tentatives de connexion. Patientez environ 2 min puis réessayez.", "Some(120)"},
      {"0", "Trop de tentatives de connexion. Patientez quelques minutes puis réessayez.", "Some(0)"},
      {"Wed, 21 Oct 2015 07:28:00 GMT", "Trop de tentatives de connexion. Patientez quelques minutes puis réessayez.",
       "None"},
      {"18446744073709551616", "Trop de tentatives de connexion. Patientez quelques minutes puis réessayez.", "None"},
      {"18446744073709551615", "Trop de tentatives de connexion. Patientez environ 307445734561825861 min puis réessayez.",
       "Some(18446744073709551615)"},
      {"6\x01" "0", "Trop de tentatives de connexion. Patientez quelques minutes puis réessayez.", "None"},
      {"-5", "Trop de tentatives de connexion. Patientez quelques minutes puis réessayez.", "None"},
      {std::nullopt, "Trop de tentatives de connexion. Patientez quelques minutes puis réessayez.", "None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry_after.value_or("(none)"));
    HttpResponse response{429, {}, "ignored body"};
    // Two headers differ only in case, and the first one must win. If the second were used, the
    // "61" row would say 1 min instead of 2.
    if (c.retry_after) response.headers = {{"retry-after", *c.retry_after}, {"Retry-After", "1"}};
    StderrCapture err;
    // The function is called directly on a response built by hand, with no server involved. It
    // both returns the error and writes the stderr line.
    CommandError error = check_minecraft_status(response);
    EXPECT_EQ(error, (CommandError{CommandErrorKind::rate_limited, c.message}));
    EXPECT_EQ(err.text(), "[auth] limite de requêtes Minecraft Services (429), Retry-After: " + c.logged + "\n");
  }
}

// Only ids of exactly 32 characters are split, into groups of 8, 4, 4, 4 and 12, with their letter
// case kept; others come back unchanged. The last row has 31 characters but 32 bytes in UTF-8,
// since "é" takes two, so a test of the byte length alone would split it wrongly.
TEST(MinecraftServices, ProfileIdsOf32CharactersAreHyphenated) {
  const std::pair<std::string, std::string> cases[] = {
      {"0123456789abcdef0123456789abcdef", "01234567-89ab-cdef-0123-456789abcdef"},
      {"0123456789ABCDEF0123456789ABCDEF", "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {"01234567-89ab-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdef"},
      {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcde"},
      {"é123456789abcdef0123456789abcde", "é123456789abcdef0123456789abcde"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(hyphenated_uuid(id), expected) << id;
}

// For these refusals the status line and headers are enough to choose the error. A body that never
// completes must neither delay the answer nor turn it into a general connection failure.
TEST(SignInChain, RefusalsWhoseBodyCannotBeReadAreDecidedByTheirStatus) {
  using namespace std::chrono_literals;
  auto stalled = [](int status, HeaderPairs headers) {
    // Status and headers are captured by copy because the handler runs long after this helper has
    // returned.
    return [status, headers](const FakeRequest&) {
      FakeResponse r;
      r.status = status;
      r.headers = headers;
      // The first piece goes out at once and the second is held for 60 seconds. That is longer
      // than the 30-second limit set below, so a chain that waited for the whole body would hit
      // the limit and fail with another error.
      r.pieces = {{"{", 1, 0ms}, {"}", 1, 60s}};
      return r;
    };
  };
  auto cut = [](int status) {
    return [status](const FakeRequest&) {
      FakeResponse r;
      r.status = status;
      // The connection drops in the middle of a JSON object, so the text received so far is not
      // valid JSON on its own.
      r.pieces = {{R"({"XErr":)", 1, 0ms}};
      r.cut_after_pieces = true;
      return r;
    };
  };
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    RouteHandler answer;
    const char* kind;
    std::string message;  // empty: not checked
    // Compared in full, so an empty string means that nothing may be written, as for the 404 rows.
    // In the XSTS, Xbox and login 500 rows the text after the last colon is empty: the fragment
    // that did arrive is not quoted.
    std::string stderr_text;
  } cases[] = {
      {"profile 429 whose body stalls", "GET", "/minecraft/profile", stalled(429, {{"Retry-After", "90"}}), "rate_limited",
       "Trop de tentatives de connexion. Patientez environ 2 min puis réessayez.",
       "[auth] limite de requêtes Minecraft Services (429), Retry-After: Some(90)\n"},
      {"profile 404 whose body stalls", "GET", "/minecraft/profile", stalled(404, {}), "no_minecraft_profile",
       "Ce compte ne possède pas Minecraft: Java Edition.", ""},
      {"profile 404 whose body is cut", "GET", "/minecraft/profile", cut(404), "no_minecraft_profile", "", ""},
      {"login 429 whose body is cut", "POST", "/authentication/login_with_xbox", cut(429), "rate_limited", "",
       "[auth] limite de requêtes Minecraft Services (429), Retry-After: None\n"},
      {"XSTS 401 whose body is cut", "POST", "/xsts/authorize", cut(401), "xsts_failed", "", "[auth] échec XSTS: 401: \n"},
      {"Xbox 503 whose body is cut", "POST", "/user/authenticate", cut(503), "xbox_live_failed", "",
       "[auth] échec Xbox Live: HTTP 503 Service Unavailable: \n"},
      {"Minecraft login 500 whose body is cut", "POST", "/authentication/login_with_xbox", cut(500),
       "minecraft_auth_failed", "", "[auth] échec Minecraft Services: HTTP 500 Internal Server Error: \n"},
  };
  // A stalled body would otherwise end at this limit, as a failed request.
  ::setenv("ORVELLE_TEST_SIGN_IN_LIMIT_MS", "30000", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInWorld w;
    auto tokens = fresh_tokens(w);
    // Only the route under test is replaced, so a profile row still passes through three normal
    // steps before it reaches its stalled or cut answer.
    w.world.route(c.method, c.path, c.answer);
    StderrCapture err;
    auto account = complete_sign_in(w.app->context(), tokens, false);
    ASSERT_FALSE(account);
    EXPECT_EQ(kind_name(account.error().kind), c.kind);
    // The 90 seconds of the first row round up to 2 min, which shows that Retry-After is read from
    // the headers even though the body is unfinished.
    if (!c.message.empty()) {
      EXPECT_EQ(account.error().message, c.message);
    }
    EXPECT_EQ(err.text(), c.stderr_text);
  }
  ::unsetenv("ORVELLE_TEST_SIGN_IN_LIMIT_MS");
}
