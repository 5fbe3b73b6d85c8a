// Stored accounts signed in again without the browser: restore at start, switch, and the
// background renewal.
#include <gtest/gtest.h>

#include "auth/accounts.hpp"
#include "auth/microsoft.hpp"
#include "auth/restore.hpp"
#include "core/launcher_log.hpp"
#include "kit/sign_in_world.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;

namespace {

// Alice is whatever a default FakePlayer describes, so the UUID and name given for her below have
// to match those defaults. Bob overrides both.
const FakePlayer kAlice{};
const FakePlayer kBob{.profile_id = "fedcba9876543210fedcba9876543210", .name = "Bob"};
// Accounts are stored under the dashed form of the profile id. Bob's 32 digits split 8-4-4-4-12
// into this string, and lookups by UUID use exactly that spelling.
constexpr const char* kAliceUuid = "01234567-89ab-cdef-0123-456789abcdef";
constexpr const char* kBobUuid = "fedcba98-7654-3210-fedc-ba9876543210";
const Json kAliceSummary{{"uuid", kAliceUuid}, {"username", "Alice"}};
const Json kBobSummary{{"uuid", kBobUuid}, {"username", "Bob"}};

// A failed lookup and a missing entry both come back as nullopt. Tests that dereference the result
// directly must have stored the account first.
std::optional<std::string> stored_refresh_token(SignInWorld& w, const std::string& uuid) {
  auto found = w.app->secrets().lookup("com.orvelle.vivero", uuid);
  return found ? *found : std::nullopt;
}

// Bob then Alice stored, Alice active; each with a token the fake knows unless told otherwise.
void store_two_accounts(SignInWorld& w, bool alice_token_known = true) {
  // The account saved last becomes the active one, and list_accounts keeps the order of saving.
  // Swapping these two saves would therefore break both the expected active UUID and the expected
  // lists. ASSERT_TRUE also requires a function that returns void.
  ASSERT_TRUE(save_account(w.app->context(), kBobUuid, "Bob", w.fake.grant_refresh_token(kBob)));
  // The literal was never granted by the fake, so renewing with it is answered as an expired
  // token, HTTP 400 with invalid_grant.
  std::string alice = alice_token_known ? w.fake.grant_refresh_token(kAlice) : "ms-refresh-revoked-long-ago-000";
  ASSERT_TRUE(save_account(w.app->context(), kAliceUuid, "Alice", alice));
}

// A monotonic clock the test moves by hand.
struct ManualClock {
  // Shared, so the copies of the clock held by the app and the test's own handle move together.
  // Atomic, because the refresh loop reads it while the test thread is running.
  std::shared_ptr<std::atomic<std::int64_t>> seconds = std::make_shared<std::atomic<std::int64_t>>(1000);
  SessionState::Clock clock() const {
    // Capturing the pointer by value keeps the counter alive for as long as some copy of the clock
    // function exists, even after the ManualClock itself is gone.
    return [s = seconds] { return std::chrono::steady_clock::time_point(std::chrono::seconds(s->load())); };
  }
};

}  // namespace

// Having nothing to restore is a success with a null value, not a rejection. It must also stay
// silent: no progress event and no request.
TEST(RestoreSession, WithNoStoredAccountAnswersNullAndEmitsNothing) {
  SignInWorld w;
  auto reply = w.app->call("restore_session");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, Json(nullptr));
  EXPECT_TRUE(w.app->events().events().empty());
  EXPECT_TRUE(w.world.requests().empty());
}

TEST(RestoreSession, AfterARestartTheSignedInAccountComesBackWithARotatedToken) {
  SignInWorld w;
  ASSERT_TRUE(w.sign_in().ok);
  // Kept from before the restart, so that the token found afterwards can be shown to be a
  // different one.
  std::string first_token = *stored_refresh_token(w, kAliceUuid);

  // The restart drops the session held in memory but keeps the stored account. The next line
  // checks the first half and the restore depends on the second.
  w.restart();
  EXPECT_FALSE(w.app->context().session.session_token());
  auto reply = w.app->call("restore_session");
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, kAliceSummary);
  // The whole sequence is compared, so a missing, repeated or reordered step fails. Step 0 carries
  // the label of a restore; switch_account puts its own label there.
  EXPECT_EQ(w.app->events().payloads("auth-progress"),
            (std::vector<Json>{sign_in_progress(0, "Restauration de la session"), sign_in_progress(1, "Connexion à Xbox Live"),
                               sign_in_progress(2, "Vérification du compte Xbox"), sign_in_progress(3, "Connexion à Minecraft"),
                               sign_in_progress(4, "Récupération du profil"), sign_in_progress(5, "Connecté")}));
  EXPECT_TRUE(w.app->context().session.session_token());
  // The fake spends a refresh token when it is used. After one renewal only the rotated token is
  // valid, so a restore that did not store it would leave the account with a dead token at the
  // next start.
  std::string rotated = *stored_refresh_token(w, kAliceUuid);
  EXPECT_NE(rotated, first_token);
  EXPECT_TRUE(w.fake.refresh_token_valid(rotated));
  EXPECT_FALSE(w.fake.refresh_token_valid(first_token));
  EXPECT_EQ(w.app->call("list_accounts").value, Json::array({kAliceSummary}));
}

TEST(RestoreSession, AnEarlyRestoreAnswersTheFirstCallAloneWithoutAnotherGrant) {
  SignInWorld w;
  ASSERT_TRUE(w.sign_in().ok);
  w.restart();
  // The sign-in has already called the token endpoint. Clearing here makes the counts below cover
  // the restores alone.
  w.world.clear_requests();

  // The work starts before the page asks for it, and the first restore_session then takes that
  // result. One token request in total shows that the call did not start a second renewal.
  begin_early_restore(w.app->context());
  auto first = w.app->call("restore_session");
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value, kAliceSummary);
  EXPECT_TRUE(w.app->context().session.session_token());
  EXPECT_EQ(w.world.requests_to(kFakeTokenPath).size(), 1u);

  // Later calls (a retry, after a sign-out) restore again, with the rotated token.
  auto second = w.app->call("restore_session");
  ASSERT_TRUE(second.ok) << second.value;
  EXPECT_EQ(second.value, kAliceSummary);
  // The early result is handed out once. The second call makes its own grant, which brings the
  // count from 1 to 2.
  EXPECT_EQ(w.world.requests_to(kFakeTokenPath).size(), 2u);
}

// The page asks for the log before the restore: the restore's own lines, written earlier
// now, must not stop the last launch's tail from being recovered first.
TEST(RestoreSession, AnEarlyRestoreLeavesTheLastLaunchLogToBeRecoveredFirst) {
  SignInWorld w;
  ASSERT_TRUE(w.sign_in().ok);
  w.restart();
  // The log buffer belongs to the process, not to this world, so lines from the sign-in above
  // would otherwise come before the recovered ones.
  clear_log_buffer();
  // This has to be on disk before the early restore begins, since it plays the log left by the
  // previous launch.
  write_file(w.app->data_dir() / "game" / "logs" / "launcher.log", "Chargement du jeu\nFin\n");

  // The sign-in also called the Xbox user endpoint. Without this, the wait below would be met at
  // once by that old request, and the log would be read before the restore had got anywhere.
  w.world.clear_requests();

  begin_early_restore(w.app->context());
  // The page asks only once the restore is under way and has written its lines.
  ASSERT_TRUE(w.world.wait_for_requests(kFakeXboxUserPath, 1, std::chrono::seconds(20)));
  auto logs = w.app->call("get_game_logs");
  ASSERT_TRUE(logs.ok) << logs.value;
  // At least three lines, not exactly three: the heading and the two lines of the file come first,
  // and the restore's own lines may follow them.
  ASSERT_GE(logs.value.size(), 3u) << logs.value;
  EXPECT_EQ(logs.value[0]["text"], "Fin du dernier lancement de Minecraft (avant l'ouverture du launcher) :");
  EXPECT_EQ(logs.value[1]["text"], "Chargement du jeu");
  EXPECT_EQ(logs.value[2]["text"], "Fin");
  // Reading the log in the middle of the restore must not disturb it; its result is still there
  // for the first call.
  EXPECT_TRUE(w.app->call("restore_session").ok);
}

// An early restore that finds no account still has to leave an answer for the first call, and that
// answer is null rather than an error.
TEST(RestoreSession, AnEarlyRestoreWithNothingStoredAnswersNull) {
  SignInWorld w;
  begin_early_restore(w.app->context());
  auto reply = w.app->call("restore_session");
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, Json(nullptr));
  EXPECT_TRUE(w.world.requests().empty());
}

// What the start-up benchmark relies on: a launcher stopped before it stores its rotated token
// still comes back at the next start.
TEST(RestoreSession, AWorldThatKeepsUsedTokensRestoresTheSameStoredTokenAtEveryStart) {
  SignInWorld w;
  // With this on, a token that has been used stays valid. Otherwise the second pass of the loop
  // would be refused, because the first pass spends the same token.
  w.fake.keep_used_refresh_tokens(true);
  ASSERT_TRUE(w.sign_in().ok);
  std::string first_token = *stored_refresh_token(w, kAliceUuid);
  for (int start = 0; start < 3; ++start) {
    w.restart();
    // Putting the first token back over the rotated one gives the state of a launcher that stopped
    // before storing the new token.
    ASSERT_TRUE(save_account(w.app->context(), kAliceUuid, "Alice", first_token));
    auto reply = w.app->call("restore_session");
    ASSERT_TRUE(reply.ok) << "start " << start << ": " << reply.value;
    EXPECT_EQ(reply.value, kAliceSummary);
  }
}

// Each case breaks the renewal in a different way. Only invalid_grant says that the token itself
// is dead, so only that case may delete the account; the others keep the account, its token and
// the current session, and answer with an error.
TEST(RestoreSession, OnlyARefusedTokenForgetsTheAccount) {
  struct Case {
    const char* name;
    // Runs on a fresh world. It stores the accounts itself because one case needs Alice's token to
    // be unknown.
    std::function<void(SignInWorld&)> arrange;
    Json answer;  // null, or the rejection
    std::string stderr_text;  // exact, or a prefix when it ends with "*"
    bool forgotten;
  };
  const Json network{{"kind", "network"},
                     {"message", "Problème de connexion réseau. Vérifiez votre connexion et réessayez."}};
  const Json microsoft_failed{{"kind", "microsoft_auth_failed"},
                              {"message", "La connexion avec votre compte Microsoft a échoué. Réessayez."}};
  // Builds an arrange step for a token endpoint that refuses with the given status and JSON body.
  // Both are captured by value, since the step runs long after refusal_of has returned.
  auto refusal_of = [](int status, std::string body) {
    return [status, body](SignInWorld& w) {
      store_two_accounts(w);
      w.world.script("POST", "/consumers/oauth2/v2.0/token", Scripted{.status = status, .body = body});
    };
  };
  Case cases[] = {
      {"token refused", [](SignInWorld& w) { store_two_accounts(w, false); }, Json(nullptr),
       "[auth] échec du renouvellement de session: le serveur a renvoyé une erreur (HTTP 400 Bad Request): "
       "invalid_grant: AADSTS70008: the refresh token has expired\n",
       true},
      {"token endpoint unreachable",
       [](SignInWorld& w) {
         // A closed port makes the connection itself fail, so no HTTP status exists. The rest of
         // the error text is not fixed by this test, hence the "*". The variable outlives this
         // world, which is why the loop unsets it after every case.
         store_two_accounts(w);
         ::setenv("ORVELLE_TEST_MICROSOFT_URL", ("https://127.0.0.1:" + std::to_string(closed_loopback_port())).c_str(), 1);
       },
       network, "[auth] erreur réseau: échec de la requête: *", false},
      {"token endpoint answers 503",
       [](SignInWorld& w) {
         // The body has the form of an OAuth error, but a 503 is still treated as a network
         // problem, because the server has not judged the token.
         store_two_accounts(w);
         w.world.script("POST", "/consumers/oauth2/v2.0/token",
                        Scripted{.status = 503, .body = R"({"error":"temporarily_unavailable"})"});
       },
       network, "[auth] erreur réseau: le serveur a renvoyé une erreur (HTTP 503 Service Unavailable): temporarily_unavailable\n",
       false},
      {"a proxy's page instead of an OAuth answer",
       [](SignInWorld& w) {
         // Without an OAuth error in the body, a 403 says nothing about the token, so it counts as
         // a network problem.
         store_two_accounts(w);
         w.world.script("POST", "/consumers/oauth2/v2.0/token",
                        Scripted{.status = 403, .body = "<html>blocked</html>", .content_type = "text/html"});
       },
       network, "[auth] erreur réseau: réponse inattendue du serveur de jetons (HTTP 403 Forbidden)\n", false},
      {"a success answer that is not JSON",
       [](SignInWorld& w) {
         // Status 200 is not enough: a body that cannot be read as tokens is a network error too.
         // Only the start of the line is compared, as the parser's own words follow it.
         store_two_accounts(w);
         w.world.script("POST", "/consumers/oauth2/v2.0/token",
                        Scripted{.status = 200, .body = "<html>portal</html>", .content_type = "text/html"});
       },
       network, "[auth] erreur réseau: réponse de jetons illisible: *", false},
      // A throttle, a refusal of the client or of the request, a proxy's own error object:
      // the token may be good, so the account stays, and the player is told.
      {"token endpoint throttles",
       [](SignInWorld& w) {
         // Retry-After is in seconds, and the player is told minutes: 90 seconds is 1.5 minutes
         // and is announced as 2.
         store_two_accounts(w);
         w.world.script("POST", "/consumers/oauth2/v2.0/token",
                        Scripted{.status = 429, .body = R"({"error":"temporarily_unavailable"})", .headers = {{"Retry-After", "90"}}});
       },
       Json{{"kind", "rate_limited"}, {"message", "Trop de tentatives de connexion. Patientez environ 2 min puis réessayez."}},
       "[auth] échec du renouvellement de session: le serveur a renvoyé une erreur (HTTP 429 Too Many Requests): "
       "temporarily_unavailable\n",
       false},
      {"client refused", refusal_of(400, R"({"error":"invalid_client","error_description":"AADSTS7000215"})"),
       microsoft_failed,
       "[auth] échec Microsoft OAuth: renouvellement refusé, compte conservé: le serveur a renvoyé une erreur "
       "(HTTP 400 Bad Request): invalid_client: AADSTS7000215\n",
       false},
      {"client not allowed", refusal_of(400, R"({"error":"unauthorized_client"})"), microsoft_failed,
       "[auth] échec Microsoft OAuth: renouvellement refusé, compte conservé: le serveur a renvoyé une erreur "
       "(HTTP 400 Bad Request): unauthorized_client\n",
       false},
      {"request refused", refusal_of(400, R"({"error":"invalid_request"})"), microsoft_failed,
       "[auth] échec Microsoft OAuth: renouvellement refusé, compte conservé: le serveur a renvoyé une erreur "
       "(HTTP 400 Bad Request): invalid_request\n",
       false},
      {"a proxy's error object", refusal_of(407, R"({"error":"proxy authentication required"})"), microsoft_failed,
       "[auth] échec Microsoft OAuth: renouvellement refusé, compte conservé: le serveur a renvoyé une erreur "
       "(HTTP 407 Proxy Authentication Required): proxy authentication required\n",
       false},
      {"the chain fails after the refresh",
       [](SignInWorld& w) {
         // The token renewal succeeds here and the next stage of the chain fails. Alice's stored
         // token is still expected to be the one from before the call.
         store_two_accounts(w);
         w.world.script("POST", "/xsts/authorize", Scripted{.status = 500, .body = "down", .content_type = "text/plain"});
       },
       Json{{"kind", "xsts_failed"}, {"message", "La vérification de votre compte Xbox a échoué."}},
       "[auth] échec XSTS: HTTP 500 Internal Server Error: down\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInWorld w;
    c.arrange(w);
    // Planted so that the end of the case can tell whether the restore cleared the session. It
    // must disappear only when the account is forgotten.
    w.app->context().session.set_session("session-of-an-earlier-sign-in");
    std::optional<std::string> alice_token = stored_refresh_token(w, kAliceUuid);
    // Created after the arranging step, so that the exact comparison sees only what the restore
    // itself writes.
    StderrCapture err;

    auto reply = w.app->call("restore_session");
    // A refused token is not reported as a failure: the reply is ok with null, the same as having
    // no account. The other cases reject.
    EXPECT_EQ(reply.ok, c.answer.is_null());
    EXPECT_EQ(reply.value, c.answer);
    // The closing "*" is a marker and not part of the text, so it is cut off before the
    // comparison.
    if (c.stderr_text.ends_with('*'))
      EXPECT_TRUE(err.text().starts_with(c.stderr_text.substr(0, c.stderr_text.size() - 1))) << err.text();
    else
      EXPECT_EQ(err.text(), c.stderr_text);

    auto index = load_account_index(w.app->context());
    if (c.forgotten) {
      EXPECT_EQ(w.app->call("list_accounts").value, Json::array({kBobSummary}));
      // Forgetting the active account hands its place to the one that remains, here Bob.
      EXPECT_EQ(index.active, kBobUuid);
      EXPECT_FALSE(stored_refresh_token(w, kAliceUuid));
      EXPECT_FALSE(w.app->context().session.session_token());
    } else {
      EXPECT_EQ(w.app->call("list_accounts").value, Json::array({kBobSummary, kAliceSummary}));
      EXPECT_EQ(index.active, kAliceUuid);
      EXPECT_EQ(stored_refresh_token(w, kAliceUuid), alice_token);
      EXPECT_EQ(w.app->context().session.session_token(), "session-of-an-earlier-sign-in");
    }
    ::unsetenv("ORVELLE_TEST_MICROSOFT_URL");
  }
}

TEST(SwitchAccount, SignsInTheOtherAccountAndMakesItActive) {
  SignInWorld w;
  store_two_accounts(w);
  auto reply = w.app->call("switch_account", Json{{"uuid", kBobUuid}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, kBobSummary);
  EXPECT_EQ(load_account_index(w.app->context()).active, kBobUuid);
  // Only the first event is compared. It shows that the switch labels step 0 itself instead of
  // using the restore's label.
  EXPECT_EQ(w.app->events().payloads("auth-progress").front(), sign_in_progress(0, "Changement de compte"));
  EXPECT_TRUE(w.app->context().session.session_token());
}

TEST(SwitchAccount, FailuresChangeNothing) {
  struct Case {
    const char* name;
    const char* uuid;
    bool bob_token_known;
    Json answer;
    std::string stderr_prefix;
    // Tells how far the command got. An account that cannot be found is refused before the first
    // progress event; a refused token is noticed only after it.
    bool progress_emitted;
  } cases[] = {
      {"no stored token", "00000000-0000-0000-0000-000000000000", true,
       Json{{"kind", "invalid_session"}, {"message", "La session locale est invalide."}},
       "[auth] session locale invalide: compte introuvable\n", false},
      {"not a uuid", "../accounts", true,
       Json{{"kind", "invalid_session"}, {"message", "La session locale est invalide."}},
       "[auth] session locale invalide: compte introuvable\n", false},
      {"token refused", kBobUuid, false,
       Json{{"kind", "refresh_failed"}, {"message", "Impossible de renouveler votre session. Reconnectez-vous."}},
       "[auth] échec du renouvellement de session: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInWorld w;
    // store_two_accounts can only spoil Alice's token. Here the account being switched to needs
    // the bad one, so the accounts are stored by hand, Alice last to make her active.
    std::string bob = c.bob_token_known ? w.fake.grant_refresh_token(kBob) : "ms-refresh-revoked-long-ago-000";
    ASSERT_TRUE(save_account(w.app->context(), kBobUuid, "Bob", bob));
    ASSERT_TRUE(save_account(w.app->context(), kAliceUuid, "Alice", w.fake.grant_refresh_token(kAlice)));
    w.app->context().session.set_session("alice-session");
    StderrCapture err;

    // "../accounts" gets the same answer as an unknown UUID, so text that is no UUID is treated as
    // an account that does not exist.
    auto reply = w.app->call("switch_account", Json{{"uuid", c.uuid}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.answer);
    EXPECT_TRUE(err.text().starts_with(c.stderr_prefix)) << err.text();
    EXPECT_EQ(w.app->events().payloads("auth-progress").empty(), !c.progress_emitted);
    EXPECT_EQ(w.app->context().session.session_token(), "alice-session");
    EXPECT_EQ(load_account_index(w.app->context()).active, kAliceUuid);
    // Bob keeps his token even when it was refused. Forgetting an account on refusal belongs to
    // the restore, not to a switch.
    EXPECT_EQ(stored_refresh_token(w, kBobUuid), bob);
  }
}

TEST(SessionRenewal, RenewsOnlyASessionOlderThanTwelveHours) {
  ManualClock clock;
  SignInWorld w(HeadlessOptions{.session_clock = clock.clock()});
  store_two_accounts(w);
  std::string alice_token = *stored_refresh_token(w, kAliceUuid);

  // Signed out: nothing happens, however long ago.
  clock.seconds->fetch_add(100000);
  // 43200 seconds is twelve hours. The clock has moved by 100000, well past that, so only the
  // missing session can explain why nothing is sent.
  renew_session_if_due(w.app->context(), 43200s);
  EXPECT_TRUE(w.world.requests().empty());

  w.app->context().session.set_session("twelve-hours-old");
  // The session was stamped when it was set, so its age is now exactly 43200. That is not yet due:
  // the age must be greater than the limit, not equal to it.
  clock.seconds->fetch_add(43200);
  renew_session_if_due(w.app->context(), 43200s);
  EXPECT_TRUE(w.world.requests().empty());
  EXPECT_EQ(w.app->context().session.session_token(), "twelve-hours-old");

  // One second more: the loop renews at its next wake-up.
  clock.seconds->fetch_add(1);
  // Only the period is set, so the age limit is the loop's default, and an age of 43201 seconds
  // has to exceed it. The period runs in real time; the hand-moved clock decides only the age.
  auto loop = start_session_refresh_loop(w.app->context(), SessionRefreshOptions{.period = 10ms});
  bool renewed = false;
  // Waits for the loop's thread for up to 3000 × 10 ms, about 30 seconds, and leaves as soon as
  // the session token changes.
  for (int i = 0; i < 3000 && !renewed; ++i) {
    renewed = w.app->context().session.session_token() != "twelve-hours-old";
    if (!renewed) std::this_thread::sleep_for(10ms);
  }
  loop.stop();
  ASSERT_TRUE(renewed);
  // The hand-moved clock has stood still since the renewal, so a freshly stamped session is
  // exactly 0 seconds old.
  EXPECT_EQ(w.app->context().session.session_age().elapsed, 0s);
  std::string rotated = *stored_refresh_token(w, kAliceUuid);
  EXPECT_NE(rotated, alice_token);
  EXPECT_TRUE(w.fake.refresh_token_valid(rotated));
  // A background renewal shows the player nothing, unlike a restore or a switch.
  EXPECT_TRUE(w.app->events().payloads("auth-progress").empty());
  EXPECT_EQ(w.world.requests_to("/consumers/oauth2/v2.0/token").size(), 1u);
}

TEST(SessionRenewal, FailuresGoToStandardErrorAndChangeNothing) {
  struct Case {
    const char* name;
    bool store_accounts;
    bool token_known;
    std::string stderr_text;
  } cases[] = {
      {"active account removed meanwhile", false, true, "[session] renouvellement : plus de session enregistrée\n"},
      {"token refused", true, false,
       "[auth] échec du renouvellement de session: le serveur a renvoyé une erreur (HTTP 400 Bad Request): "
       "invalid_grant: AADSTS70008: the refresh token has expired\n"
       "[session] renouvellement impossible : Impossible de renouveler votre session. Reconnectez-vous.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    SignInWorld w(HeadlessOptions{.session_clock = clock.clock()});
    if (c.store_accounts) store_two_accounts(w, c.token_known);
    // Taken before the call, because the index is empty in one case and holds two accounts in the
    // other.
    auto index_before = load_account_index(w.app->context());
    w.app->context().session.set_session("old-session");
    // 50000 is past the limit of 43200, so a renewal is attempted in both cases.
    clock.seconds->fetch_add(50000);
    StderrCapture err;

    renew_session_if_due(w.app->context(), 43200s);
    EXPECT_EQ(err.text(), c.stderr_text);
    EXPECT_EQ(w.app->context().session.session_token(), "old-session");
    // A failed attempt must not stamp the session again. Its age stays at 50000 seconds, so it is
    // still due for renewal.
    EXPECT_EQ(w.app->context().session.session_age().elapsed, 50000s);
    EXPECT_EQ(load_account_index(w.app->context()), index_before);
  }
}

TEST(RefreshToken, AnAnswerWithoutARefreshTokenIsAMicrosoftFailure) {
  SignInWorld w;
  std::string token = w.fake.grant_refresh_token(kAlice);
  // The fake grants the renewal but leaves the new refresh token out. Accepting such an answer
  // would leave nothing to store for the next renewal.
  w.fake.omit_refresh_token(true);
  StderrCapture err;
  auto tokens = refresh_microsoft_token(w.app->context().config, token);
  ASSERT_FALSE(tokens);
  EXPECT_EQ(tokens.error().kind, CommandErrorKind::microsoft_auth_failed);
  EXPECT_EQ(err.text(),
            "[auth] échec Microsoft OAuth: aucun refresh_token retourné (scope offline_access manquant ?)\n");
  auto request = w.world.last_request_to("/consumers/oauth2/v2.0/token");
  ASSERT_TRUE(request);
  // The body is compared as a whole, so the order of the form fields is fixed here as well.
  EXPECT_EQ(request->body, "grant_type=refresh_token&refresh_token=" + token + "&client_id=00000000-test-client");
}
