// The interactive sign-in end to end, headless: a browser that follows the authorisation
// address, the loopback listener, the fake Microsoft, Xbox and Minecraft services.
#include <gtest/gtest.h>

#include <future>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/launcher_log.hpp"
#include "kit/log_texts.hpp"
#include "kit/loopback.hpp"
#include "kit/memory_secret_store.hpp"
#include "kit/sign_in_world.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;

namespace {

// The 20 s request limit, shortened; the other requests of the sign-in must still fit in it
// on a loaded machine, and the stalled service answers well after it.
constexpr const char* kShortLimit = "4000";
// Twice the 4 s of kShortLimit, so a request held to that limit has failed long before the
// scripted answer comes.
constexpr auto kStall = 8s;

// Pairs are searched in order, so of a repeated name the earliest value is returned. A missing
// name gives nullopt, which compares unequal to any string, so the tests can compare the result
// directly; where a plain string is needed they use value_or("").
std::optional<std::string> first(const HeaderPairs& pairs, std::string_view name) {
  for (const auto& [k, v] : pairs)
    if (k == name) return v;
  return std::nullopt;
}

// Splits a form body at '&' and each piece at its first '=', then decodes both halves. "a=1&b=2"
// gives the piece "a=1" from 0 to 3, then "b=2" from 4. The order of the fields and any duplicates
// are kept. Each piece is expected to hold an '=' and to decode, since the results are
// dereferenced unchecked.
HeaderPairs form_of(const std::string& body) {
  HeaderPairs pairs;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('&', start);
    // The last piece has no '&' behind it. With end at the body's size, start becomes size + 1
    // below and the loop stops.
    if (end == std::string::npos) end = body.size();
    std::string piece = body.substr(start, end - start);
    auto eq = piece.find('=');
    pairs.emplace_back(*form_decode(piece.substr(0, eq)), *form_decode(piece.substr(eq + 1)));
    start = end + 1;
  }
  return pairs;
}

// Polls for a launcher-log line (the listener is up once it is written).
bool wait_for_log_line(std::string_view prefix) {
  // 3000 rounds of 10 ms give about 30 s before the caller's ASSERT fails. The whole buffer is
  // read again each round, so a line written before the call counts too.
  for (int i = 0; i < 3000; ++i) {
    for (const auto& text : log_texts())
      if (text.starts_with(prefix)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Looks for each token the fake services issued in three places: the files under the app's root,
// the captured stderr and the launcher log. The list comes from the fake itself, so it has to be
// called after the sign-in, when the tokens exist.
void expect_no_token_leaked(SignInWorld& w, const std::string& stderr_text) {
  for (const auto& token : w.fake.issued_tokens()) {
    if (token.starts_with("M.C5_code")) continue;  // codes travel in the browser's address by design
    EXPECT_TRUE(files_containing(w.app->root(), token).empty()) << token;
    EXPECT_EQ(stderr_text.find(token), std::string::npos) << token;
    for (const auto& line : log_texts()) EXPECT_EQ(line.find(token), std::string::npos) << token;
  }
}

}  // namespace

// The successful path, followed from the address the browser was given, through the code exchange
// and the tab's last page, to the progress events, the log and what is stored. Each block takes
// its values from what the fakes recorded, not from the launcher's own account.
TEST(Login, SignsInThroughTheBrowserAndStoresTheAccount) {
  SignInWorld w;
  w.app->attach_log();
  // The port comes from this world's configuration. The same number must appear in the
  // authorisation address, in the exchange and in the log.
  std::string port = std::to_string(w.app->context().config.redirect_port);
  // Captures stderr from here to the end of the test; a successful sign-in must write nothing
  // there.
  StderrCapture err;

  auto reply = w.sign_in();
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, (Json{{"uuid", kPlayerUuid}, {"username", "Alice"}}));

  // The authorisation address.
  auto opened = w.app->opener().opened();
  // Fatal, because opened[0] is read next. One address also means that no second tab was opened.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].starts_with(w.world.base_url() + "/consumers/oauth2/v2.0/authorize?response_type=code&client_id="));
  EXPECT_NE(opened[0].find("&scope=XboxLive.signin+offline_access"), std::string::npos);
  // In the address the redirect is percent-encoded: "://" is %3A%2F%2F and the colon before the
  // port is %3A. The exchange is checked below for the same address after decoding.
  EXPECT_NE(opened[0].find("&redirect_uri=http%3A%2F%2Flocalhost%3A" + port + "&"), std::string::npos);
  // The query as the identity service received it, so these checks also cover the browser's trip
  // there.
  auto authorization = w.fake.last_authorization();
  EXPECT_EQ(first(authorization, "code_challenge_method"), "S256");
  EXPECT_EQ(first(authorization, "state").value_or("").size(), 22u);
  std::string challenge = first(authorization, "code_challenge").value_or("");
  // A SHA-256 digest has 32 bytes, 256 bits; at 6 bits a character, unpadded base64url needs 43.
  EXPECT_EQ(challenge.size(), 43u);

  // The code exchange: the verifier matches the challenge, the redirect address is the same bytes.
  auto exchanges = w.world.requests_to("/consumers/oauth2/v2.0/token");
  // The code is exchanged once, with no second attempt, and exchanges[0] is read next.
  ASSERT_EQ(exchanges.size(), 1u);
  HeaderPairs form = form_of(exchanges[0].body);
  std::vector<std::string> names;
  for (const auto& [k, v] : form) names.push_back(k);
  // Compares names and order together, so a field that is added, missing or moved fails here. The
  // values follow one by one.
  EXPECT_EQ(names, (std::vector<std::string>{"grant_type", "code", "code_verifier", "client_id", "redirect_uri"}));
  EXPECT_EQ(first(form, "grant_type"), "authorization_code");
  // Links the two halves of PKCE: the challenge went out with the browser, the verifier only with
  // the exchange, and hashing the second must give the first.
  EXPECT_EQ(base64url_encode(sha256(first(form, "code_verifier").value_or(""))), challenge);
  // form_of has already decoded the value, so it is compared with the plain address and not with
  // the %3A form seen above.
  EXPECT_EQ(first(form, "redirect_uri"), "http://localhost:" + port);
  EXPECT_EQ(first(form, "client_id"), "00000000-test-client");
  EXPECT_EQ(exchanges[0].header("Accept"), "application/json");

  // The browser tab lands on the site's success page.
  auto tabs = w.browser.tabs();
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].error, "");
  // Reaching this page takes two redirects: the identity service sends the tab to the listener,
  // and the listener sends it on to the site, which the same fake world serves here.
  EXPECT_EQ(tabs[0].final_url, w.world.base_url() + "/login-success");
  EXPECT_EQ(tabs[0].status, 200);

  // The whole list is compared, so steps 0 to 5 must each be sent once and in this order.
  EXPECT_EQ(w.app->events().payloads("auth-progress"),
            (std::vector<Json>{sign_in_progress(0, "En attente de la connexion Microsoft"), sign_in_progress(1, "Connexion à Xbox Live"),
                               sign_in_progress(2, "Vérification du compte Xbox"), sign_in_progress(3, "Connexion à Minecraft"),
                               sign_in_progress(4, "Récupération du profil"), sign_in_progress(5, "Connecté")}));
  // An exact comparison of the complete log: a new, reworded or reordered line in the sign-in has
  // to be entered here too. The listener's line comes before the captured redirect, and the other
  // tests wait for it to know that the port is open.
  EXPECT_EQ(log_texts(), (std::vector<std::string>{
                             "[connexion] Ouverture du navigateur pour la connexion Microsoft…",
                             "[connexion] Serveur de redirection local en écoute sur le port " + port,
                             "[connexion] Redirection capturée",
                             "[connexion] Redirection reçue, analyse de l'URL…",
                             "[connexion] URL de redirection analysée, vérification CSRF…",
                             "[connexion] CSRF OK, échange du code contre des jetons Microsoft…",
                             "[connexion] Jetons Microsoft reçus",
                             "[connexion] Code Microsoft reçu, échange de jetons OK",
                             "[connexion] Xbox Live…",
                             "[connexion] Xbox Live OK",
                             "[connexion] Vérification du compte Xbox (XSTS)…",
                             "[connexion] XSTS OK",
                             "[connexion] Connexion à Minecraft Services…",
                             "[connexion] Minecraft Services OK",
                             "[connexion] Récupération du profil…",
                             std::string("[connexion] Profil récupéré : Alice (") + kPlayerUuid + ")",
                         }));

  // Compared byte for byte, with two-space indentation and no newline at the end. The index holds
  // only the active uuid and each account's uuid and name; the token is looked up in the secret
  // store below.
  EXPECT_EQ(read_file(w.app->data_dir() / "accounts" / "index.json"),
            std::string("{\n  \"active\": \"") + kPlayerUuid + "\",\n  \"accounts\": [\n    {\n      \"uuid\": \"" + kPlayerUuid +
                "\",\n      \"username\": \"Alice\"\n    }\n  ]\n}");
  auto stored = w.app->secrets().lookup("com.orvelle.vivero", kPlayerUuid);
  // Both levels of the result must hold a value before ** reads the secret.
  ASSERT_TRUE(stored && *stored);
  // What is kept for the account is the refresh token, and the fake must still accept it: a token
  // already replaced or used up would fail here.
  EXPECT_TRUE(w.fake.refresh_token_valid(**stored));
  // The Minecraft access token is held by the session in memory. The leak check at the end proves
  // that it reached no file under the root.
  auto session = w.app->context().session.session_token();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->starts_with("mc-access-"));

  EXPECT_EQ(err.text(), "");
  expect_no_token_leaked(w, err.text());
}

// Runs one sign-in per table row, each broken at a different stage. Every row checks the answer to
// the page, the stderr text, the last log line, the browser's final page and the number of token
// requests, then that the session and the store are untouched.
TEST(Login, FailuresAnswerTheirKindTheBrowserAndNothingElse) {
  struct Case {
    const char* name;
    // Changes the fake services for this row. It runs on a finished world, before the sign-in
    // starts.
    std::function<void(SignInWorld&)> arrange;
    const char* kind;
    std::string message;
    std::string stderr_text;  // exact, or a prefix when it ends with "*"
    const char* reason;
    // Whether the sign-in got as far as the code exchange. The rows that fail on the redirect
    // itself expect no request to the token endpoint.
    bool token_requested;
    std::string last_log;  // the sign-in's last launcher-log line: a failure adds none of its own
  };
  // The player gets this one sentence for the plain Microsoft failures; the detail goes to stderr
  // only, behind the prefix below.
  const std::string ms = "La connexion avec votre compte Microsoft a échoué. Réessayez.";
  const std::string ms_err = "[auth] échec Microsoft OAuth: ";
  Case cases[] = {
      {"access denied",
       [](SignInWorld& w) {
         // The state has to come back even with an error: without it the listener would take the
         // request for a stray, answer 404 and go on waiting.
         w.fake.set_redirect_query([](const std::string&, const std::string& state) {
           return "error=access_denied&error_description=The+user+has+denied+access&state=" + state;
         });
       },
       "cancelled", "Connexion annulée.", "", "cancelled", false, "[connexion] Redirection reçue, analyse de l'URL…"},
      {"other provider error",
       [](SignInWorld& w) {
         // Only access_denied counts as the player's own cancellation, which leaves stderr empty.
         // Another provider error is a Microsoft failure and is named on stderr.
         w.fake.set_redirect_query(
             [](const std::string&, const std::string& state) { return "error=server_error&state=" + state; });
       },
       "microsoft_auth_failed", ms, ms_err + "Microsoft a renvoyé une erreur: server_error\n", "microsoft", false, "[connexion] Redirection reçue, analyse de l'URL…"},
      {"provider error with a malformed escape",
       [](SignInWorld& w) {
         // The valid escape %5F becomes "_" while the malformed %zz is kept as it stands, so
         // server%5Ferror%zz is reported as server_error%zz and one bad escape does not lose the
         // whole text.
         w.fake.set_redirect_query(
             [](const std::string&, const std::string& state) { return "error=server%5Ferror%zz&state=" + state; });
       },
       "microsoft_auth_failed", ms, ms_err + "Microsoft a renvoyé une erreur: server_error%zz\n", "microsoft", false,
       "[connexion] Redirection reçue, analyse de l'URL…"},
      {"code= only inside another value",
       [](SignInWorld& w) {
         // The first '=' ends the name, so this is a parameter x with the value "code=1" and there
         // is no parameter called code. A plain search for "code=" in the query would wrongly find
         // one.
         w.fake.set_redirect_query([](const std::string&, const std::string& state) { return "x=code=1&state=" + state; });
       },
       "microsoft_auth_failed", ms, ms_err + "code d'autorisation manquant\n", "microsoft", false, "[connexion] Redirection reçue, analyse de l'URL…"},
      {"token endpoint answers 400",
       [](SignInWorld& w) {
         // Both fields of the JSON body end up in the stderr line after the HTTP status, while the
         // player's message stays general.
         w.world.script("POST", "/consumers/oauth2/v2.0/token",
                        Scripted{.status = 400, .body = R"({"error":"invalid_grant","error_description":"AADSTS70000"})"});
       },
       "microsoft_auth_failed", ms,
       ms_err + "le serveur a renvoyé une erreur (HTTP 400 Bad Request): invalid_grant: AADSTS70000\n", "microsoft",
       true, "[connexion] CSRF OK, échange du code contre des jetons Microsoft…"},
      {"no refresh token", [](SignInWorld& w) { w.fake.omit_refresh_token(true); }, "microsoft_auth_failed", ms,
       ms_err + "aucun refresh_token retourné (scope offline_access manquant ?)\n", "microsoft", true, "[connexion] Jetons Microsoft reçus"},
      {"token endpoint stalls past the request limit",
       [](SignInWorld& w) {
         ::setenv("ORVELLE_TEST_SIGN_IN_LIMIT_MS", kShortLimit, 1);
         // The limit set above runs out after 4 s, before the 8 s delay. The expected text ends
         // with "*" because what follows the prefix is not fixed by this test.
         w.world.script("POST", "/consumers/oauth2/v2.0/token", Scripted{.delay = kStall});
       },
       "microsoft_auth_failed", ms, ms_err + "échec de la requête: *", "microsoft", true, "[connexion] CSRF OK, échange du code contre des jetons Microsoft…"},
      {"Xbox Live stalls past the request limit",
       [](SignInWorld& w) {
         ::setenv("ORVELLE_TEST_SIGN_IN_LIMIT_MS", kShortLimit, 1);
         // The token exchange comes first under the same 4 s limit and must succeed, otherwise the
         // failure would be reported as Microsoft's and not as Xbox Live's.
         w.world.script("POST", "/user/authenticate", Scripted{.delay = kStall});
       },
       "xbox_live_failed", "Impossible de contacter Xbox Live. Réessayez plus tard.", "[auth] échec Xbox Live: *",
       "xbox", true, "[connexion] Xbox Live…"},
      {"no Xbox profile", [](SignInWorld& w) { w.fake.set_player(FakePlayer{.has_xbox_profile = false}); },
       "xsts_no_xbox_account",
       "Ce compte Microsoft n'a pas de profil Xbox associé. Créez-en un sur xbox.com puis réessayez.", "",
       "no_xbox_account", true, "[connexion] Vérification du compte Xbox (XSTS)…"},
      {"Minecraft services 429 with Retry-After 61",
       [](SignInWorld& w) {
         // The wait is rounded up to whole minutes: 61 s is just over one, so the message says 2
         // min. The stderr line keeps the 61 as received.
         w.world.script("POST", "/authentication/login_with_xbox",
                        Scripted{.status = 429, .headers = {{"Retry-After", "61"}}});
       },
       "rate_limited", "Trop de tentatives de connexion. Patientez environ 2 min puis réessayez.",
       "[auth] limite de requêtes Minecraft Services (429), Retry-After: Some(61)\n", "rate_limited", true, "[connexion] Connexion à Minecraft Services…"},
      {"no Minecraft profile", [](SignInWorld& w) { w.fake.set_player(FakePlayer{.owns_minecraft = false}); },
       "no_minecraft_profile", "Ce compte ne possède pas Minecraft: Java Edition.", "", "no_minecraft", true, "[connexion] Récupération du profil…"},
      {"profile id that is no uuid",
       [](SignInWorld& w) { w.fake.set_player(FakePlayer{.profile_id = "../../../../outside", .name = "Eve"}); },
       "invalid_session", "La session locale est invalide.",
       "[auth] session locale invalide: uuid de compte invalide\n", "unknown", true, "[connexion] Profil récupéré : Eve (../../../../outside)"},
  };
  for (const auto& c : cases) {
    // Names the row in each failure message. A failing ASSERT_ leaves the whole test, so the rows
    // after it do not run.
    SCOPED_TRACE(c.name);
    ::unsetenv("ORVELLE_TEST_SIGN_IN_LIMIT_MS");
    // A new world for each row, so no scripted answer, player or redirect query carries over. The
    // limit in the environment belongs to the process and would carry over, hence the unsetenv
    // before it.
    SignInWorld w;
    c.arrange(w);
    // Plants a token to compare with later: with no session at the start, one cleared by the
    // failure would look the same as one left alone.
    w.app->context().session.set_session("session-of-an-earlier-sign-in");
    // Emptied so that the last line read below can only come from this row.
    clear_log_buffer();
    StderrCapture err;

    auto reply = w.sign_in();
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, (Json{{"kind", c.kind}, {"message", c.message}}));
    ASSERT_FALSE(log_texts().empty());
    EXPECT_EQ(log_texts().back(), c.last_log);
    // For a prefix the "*" itself is cut off before comparing. An empty stderr_text takes the
    // exact branch and so demands that nothing was written.
    if (c.stderr_text.ends_with('*'))
      EXPECT_TRUE(err.text().starts_with(c.stderr_text.substr(0, c.stderr_text.size() - 1))) << err.text();
    else
      EXPECT_EQ(err.text(), c.stderr_text);

    auto tabs = w.browser.tabs();
    ASSERT_EQ(tabs.size(), 1u);
    // The reason names the stage that failed, even one long after the redirect, such as xbox. The
    // listener therefore has to keep the browser's connection open until the outcome of the
    // sign-in is known.
    EXPECT_EQ(tabs[0].final_url, w.world.base_url() + "/login-error?reason=" + c.reason);
    EXPECT_EQ(w.world.requests_to("/consumers/oauth2/v2.0/token").size(), c.token_requested ? 1u : 0u);
    // A failed sign-in changes neither the session nor the store.
    EXPECT_EQ(w.app->context().session.session_token(), "session-of-an-earlier-sign-in");
    // Holds also for the row whose profile id is no uuid, where the profile had already been
    // fetched and logged: the refusal comes before the account is written.
    EXPECT_FALSE(std::filesystem::exists(w.app->data_dir() / "accounts" / "index.json"));
    // items() belongs to the in-memory store, hence the cast; with another kind of store it would
    // throw std::bad_cast.
    EXPECT_TRUE(dynamic_cast<MemorySecretStore&>(w.app->secrets()).items().empty());
    expect_no_token_leaked(w, err.text());
  }
}

// Follows one waiting sign-in through a stray request and a cancellation, then signs in again in
// the same world to show that neither the port nor the cancel flag stays behind.
TEST(Login, CancelEndsTheWaitAndTheNextLoginStartsAfresh) {
  SignInWorld w;
  w.app->opener().behaviour = nullptr;  // the player never finishes in the browser
  std::uint16_t port = w.app->context().config.redirect_port;
  StderrCapture err;

  auto pending = w.app->call_async("login");
  // Without this the request below could reach the port before anything listens on it.
  ASSERT_TRUE(wait_for_log_line("[connexion] Serveur de redirection local en écoute"));
  // Stray requests get the 404 and the wait goes on.
  std::string favicon = raw_exchange(port, "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(favicon, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(favicon.size(), 64u);
  // A wait of zero only asks for the state: the sign-in has not answered, so the stray request did
  // not end it.
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);

  // cancel_login itself answers null. The cancellation is reported by the pending login call.
  EXPECT_EQ(w.app->call("cancel_login").value, Json(nullptr));
  ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);  // the wait is 300 s: only the flag ends it
  // A future gives its value once, so the reply is kept for both checks.
  auto reply = pending.get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, (Json{{"kind", "cancelled"}, {"message", "Connexion annulée."}}));
  EXPECT_EQ(log_texts().back(), "[connexion] Attente de la redirection abandonnée");
  EXPECT_EQ(err.text(), "");

  // The flag stays set until the next login, which resets it.
  w.app->opener().behaviour = w.browser.opener();
  EXPECT_TRUE(w.sign_in().ok);
}

// The page that started a sign-in died (its web process was killed) and the launcher cancelled
// the wait; the new page's sign-in comes at once, while the cancelled listener still reads a
// connection that sends nothing.
TEST(Login, ALoginRightAfterACancelWaitsForTheCancelledListenerAndSignsIn) {
  // Unlike the test above, this one does not wait for the cancelled call before signing in again,
  // so the two overlap on the same port.
  SignInWorld w;
  w.app->opener().behaviour = nullptr;
  std::uint16_t port = w.app->context().config.redirect_port;
  auto cancelled = w.app->call_async("login");
  ASSERT_TRUE(wait_for_log_line("[connexion] Serveur de redirection local en écoute"));
  SilentConnection silent(port);
  ASSERT_TRUE(silent.connected());
  std::this_thread::sleep_for(300ms);  // taken by the listener, which now reads it for 2 s

  EXPECT_EQ(w.app->call("cancel_login").value, Json(nullptr));
  w.app->opener().behaviour = w.browser.opener();
  // Called while the old listener may still hold the port. The new sign-in must wait for it to
  // close; reporting the port as taken would fail the next line.
  auto again = w.sign_in();
  EXPECT_TRUE(again.ok) << again.value.dump();
  ASSERT_EQ(cancelled.wait_for(30s), std::future_status::ready);
  // The first call still gets its own answer, unaffected by the sign-in that succeeded after it.
  EXPECT_EQ(cancelled.get().value, (Json{{"kind", "cancelled"}, {"message", "Connexion annulée."}}));
}

// The second sign-in cannot receive a redirect: it says so before any browser tab opens.
TEST(Login, ASecondLoginWhileTheFirstWaitsFindsThePortTaken) {
  SignInWorld w;
  w.app->opener().behaviour = nullptr;
  auto first_login = w.app->call_async("login");
  ASSERT_TRUE(wait_for_log_line("[connexion] Serveur de redirection local en écoute"));

  // Starts once the first sign-in is waiting, so the captured text belongs to the second.
  StderrCapture err;
  // A blocking call: it returns because the port is refused, with nobody cancelling anything.
  auto second = w.app->call("login");
  std::string port = std::to_string(w.app->context().config.redirect_port);
  EXPECT_EQ(second.value, (Json{{"kind", "microsoft_auth_failed"},
                                {"message", "La connexion avec votre compte Microsoft ne peut pas commencer : le port " +
                                                port + " est déjà pris sur 127.0.0.1 par un autre programme. "
                                                "Fermez-le puis réessayez."}}));
  // 98 is Linux's number for EADDRINUSE, so this text is tied to that platform.
  EXPECT_EQ(err.text(), "[auth] échec Microsoft OAuth: serveur de redirection local: 127.0.0.1:" + port +
                            ": Address already in use (os error 98)\n");
  // The one address is the first sign-in's.
  EXPECT_EQ(w.app->opener().opened().size(), 1u);

  // Ends the first sign-in, which would otherwise wait out its 300 s.
  w.app->call("cancel_login");
  EXPECT_EQ(first_login.wait_for(30s), std::future_status::ready);
}

// Another account listening on [::1] at the redirect port would receive the code and state
// of a browser that tries "localhost" there first: the sign-in does not start.
TEST(Login, APortHeldOnTheOtherLoopbackAddressRefusesToStart) {
  SignInWorld w;
  std::string port = std::to_string(w.app->context().config.redirect_port);
  // Held by pointer so that it can be closed in the middle of the test.
  auto other = std::make_unique<LoopbackListener>(w.app->context().config.redirect_port, Loopback::v6);
  // If the other listener failed to bind, the sign-in would start and the test would prove
  // nothing.
  ASSERT_TRUE(other->listening());
  StderrCapture err;
  auto reply = w.sign_in();
  EXPECT_EQ(reply.value, (Json{{"kind", "microsoft_auth_failed"},
                               {"message", "La connexion avec votre compte Microsoft ne peut pas commencer : le port " +
                                               port + " est déjà pris sur [::1] par un autre programme. "
                                               "Fermez-le puis réessayez."}}));
  EXPECT_EQ(err.text(), "[auth] échec Microsoft OAuth: serveur de redirection local: [::1]:" + port +
                            ": Address already in use (os error 98)\n");
  // Refused before the browser is called, so no code is ever sent to the program on the other
  // address.
  EXPECT_TRUE(w.app->opener().opened().empty());

  // As the message says: the other program closed, the player tries again.
  other.reset();
  // Also shows that the refused attempt left nothing bound: this one needs the port on both
  // loopback addresses again.
  auto again = w.sign_in();
  EXPECT_TRUE(again.ok) << again.value.dump();
}

// Requests that do not bring back this sign-in's state (forged by another program of the
// computer, or left by an earlier sign-in) get the 404 and the wait goes on to the player's.
TEST(Login, ARequestWithoutItsStateDoesNotEndTheWait) {
  SignInWorld w;
  std::uint16_t port = w.app->context().config.redirect_port;
  // Filled on the forging thread and read here only after forging.wait(), so the two never touch
  // it at once.
  std::vector<std::string> forged_answers;
  auto browser = w.browser.opener();
  // Declared outside the opener on purpose. The destructor of a future from std::async waits for
  // its task, so a local one would hold the opener until the forged requests were answered.
  std::future<void> forging;
  // The forged requests go first, answered while the sign-in waits; then the browser comes.
  w.app->opener().behaviour = [&](const std::string& url) -> std::expected<void, std::string> {
    // url is copied because the argument may be gone once the opener has returned; the other
    // captures live in the test body, which waits for this task.
    forging = std::async(std::launch::async, [&, url] {
      // Skips the six characters of "state=" and, on the next line, cuts at the following '&'.
      std::string state = url.substr(url.find("state=") + 6);
      state = state.substr(0, state.find('&'));
      std::string other = state;
      // Changes the last character only, to 'B' if it was 'A' and to 'A' otherwise, so the forged
      // state always differs but has the right length.
      other.back() = other.back() == 'A' ? 'B' : 'A';
      // A code and an error, each without a state or with a wrong one. The last target adds the
      // right state after the wrong one, which must not make it pass. The answers collected so far
      // pick the address: 0 and 2 go to IPv4, 1 and 3 to IPv6.
      for (const std::string& target : std::vector<std::string>{"/?code=forged", "/?code=forged&state=" + other,
                                                                "/?error=access_denied",
                                                                "/?error=access_denied&state=" + other + "&state=" + state})
        forged_answers.push_back(raw_exchange(port, "GET " + target + " HTTP/1.1\r\n\r\n", 10s,
                                              forged_answers.size() % 2 ? Loopback::v6 : Loopback::v4));
      (void)browser(url);
    });
    // Reports the browser as opened at once, so the sign-in goes on to its wait while the task
    // sends the requests.
    return {};
  };
  auto reply = w.sign_in();
  forging.wait();
  EXPECT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(forged_answers, std::vector<std::string>(4, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
  // The real redirect, sent last, is the one that completed the sign-in.
  EXPECT_EQ(w.browser.tabs().at(0).final_url, w.world.base_url() + "/login-success");
}

// A browser that is a plain command (curl run by xdg-open, as the README's demo line makes
// it) goes to the address at once and connects to the listener once, with no retry: the
// listener is up before the browser is called.
TEST(Login, ABrowserThatConnectsOnceAtOnceSignsIn) {
  // The order of the steps is what counts here: if the sign-in called the browser before
  // listening, the single connection would be refused and the redirect never delivered.
  SignInWorld w;
  w.app->opener().behaviour = w.browser.opener(FollowingBrowser::Opening::until_on_listener);
  StderrCapture err;
  auto reply = w.sign_in();
  ASSERT_TRUE(reply.ok) << reply.value;
  auto tabs = w.browser.tabs();
  ASSERT_EQ(tabs.size(), 1u);
  // No error and the success page together mean that the one connection was accepted and answered.
  EXPECT_EQ(tabs[0].error, "");
  EXPECT_EQ(tabs[0].final_url, w.world.base_url() + "/login-success");
  EXPECT_EQ(err.text(), "");
}

// The opener fails straight away, so the sign-in ends without waiting for a redirect. Its text
// reaches both the player's message and stderr.
TEST(Login, ABrowserThatCannotOpenEndsTheSignInAndFreesThePort) {
  SignInWorld w;
  w.app->opener().behaviour = [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("xdg-open introuvable"));
  };
  StderrCapture err;
  auto reply = w.sign_in();
  EXPECT_EQ(reply.value, (Json{{"kind", "microsoft_auth_failed"},
                               {"message", "La connexion avec votre compte Microsoft a échoué. Le navigateur ne s'est pas "
                                           "ouvert : xdg-open introuvable"}}));
  EXPECT_EQ(err.text(), "[auth] échec Microsoft OAuth: ouverture du navigateur: xdg-open introuvable\n");
  w.app->opener().behaviour = w.browser.opener();
  // Needs the same port, so it succeeds only if the failed sign-in closed its listener.
  EXPECT_TRUE(w.sign_in().ok);
}

// xdg-open still trying browsers when the opener answered, failing later: the wait ends
// with what it answered, not 300 s later as a cancellation.
TEST(Login, ABrowserThatFailsAfterOpeningEndsTheWaitWithItsAnswer) {
  SignInWorld w;
  // The opener accepts the address and does nothing more, so the failure can only come from the
  // late report.
  w.app->opener().behaviour = nullptr;
  StderrCapture err;
  auto pending = w.app->call_async("login");
  ASSERT_TRUE(wait_for_log_line("[connexion] Serveur de redirection local en écoute"));
  // Still waiting: the sign-in has taken the opener's first answer as a success.
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);

  const std::string answer = "xdg-open a échoué (code 3) : xdg-open: no method available for opening 'https://x/'";
  // Reported from the test's thread while the sign-in waits on another. The wait has to notice it
  // by itself, as no request or cancellation follows.
  w.app->opener().late.report(answer);
  ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(pending.get().value,
            (Json{{"kind", "microsoft_auth_failed"},
                  {"message", "La connexion avec votre compte Microsoft a échoué. Le navigateur ne s'est pas ouvert : " + answer}}));
  EXPECT_EQ(err.text(), "[auth] échec Microsoft OAuth: ouverture du navigateur: " + answer + "\n");
  // The same last line as for a cancellation. Only the kind and the message in the answer tell the
  // two apart.
  EXPECT_EQ(log_texts().back(), "[connexion] Attente de la redirection abandonnée");

  // The next sign-in opens afresh.
  w.app->opener().late = LateFailure{};
  w.app->opener().behaviour = w.browser.opener();
  EXPECT_TRUE(w.sign_in().ok);
}
