/*
 * Sends admin requests to a fake server and checks both ends: what the server received, and the
 * value or error the caller gets back. The fixture prepares the routes and the environment and
 * builds a plain request, which a test alters before passing it to admin_request. Answers come
 * from route handlers or from scripts set just before the call. A failure can show in three
 * places, the returned error, stderr and the log buffer, and the tests compare them separately.
 * The log buffer outlives a single call, so cases that check it clear it first.
 */
#include "core/admin_request.hpp"

#include <gtest/gtest.h>

#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "core/launcher_log.hpp"
#include "kit/fake_community.hpp"
#include "kit/fake_world.hpp"
#include "kit/headless_app.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;

namespace {

// Goes out with each request the fixture builds. It is long and distinctive enough that finding it
// in an error text can't be chance.
constexpr const char* kToken = "mc-access-token-0123456789abcdef";

// GoogleTest makes a new fixture object for each test, so routes, scripts and recorded requests
// never pass from one test to the next.
class AdminRequestTest : public ::testing::Test {
 protected:
  AdminRequestTest() {
    add_community_routes(world);
    world.export_environment();
  }

  // Starts with no query and no body, aimed at this fixture's world. Tests that need more set the
  // fields on the returned copy, so a row changes only what it is about.
  AdminRequest request(std::string method, std::string path) const {
    return AdminRequest{.method = std::move(method),
                        .path = std::move(path),
                        .query = {},
                        .body = RequestBody::none(),
                        .token = kToken,
                        .config = test_auth_config(world.base_url())};
  }

  static std::vector<std::string> log_texts() {
    std::vector<std::string> texts;
    for (const auto& entry : log_buffer_snapshot()) texts.push_back(entry.text);
    return texts;
  }

  FakeWorld world;
};

}  // namespace

TEST_F(AdminRequestTest, SendsTheBearerAndUserAgentAndAnswersTheJsonAsIs) {
  world.route("GET", "/admin/mods", [](const FakeRequest&) {
    // The spaces around the object and the null member are deliberate. Compact writing drops the
    // spaces, while the null must survive: the JSON is handed on without being fitted to a record.
    return FakeResponse::text(R"( {"mods":[{"id":"sodium","size":12}],"z":null} )", 200, "application/json");
  });
  auto answer = admin_request(request("GET", "/admin/mods"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(write_json_compact(*answer), R"({"mods":[{"id":"sodium","size":12}],"z":null})");

  auto seen = world.last_request_to("/admin/mods");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "GET");
  EXPECT_EQ(seen->header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(seen->header("User-Agent"), "OrvelleVivero/" + std::string(generated::kVersion));
  // A request without a body must not name a content type at all, so the header is compared with
  // nullopt and not with an empty text.
  EXPECT_EQ(seen->header("Content-Type"), std::nullopt);
  EXPECT_TRUE(seen->body.empty());
}

TEST_F(AdminRequestTest, SendsEachBodyWithItsContentType) {
  // The length is given because the fifth byte is a NUL, where a string built from the literal
  // alone would end. The 10 bytes are "PK", four binary ones, a space and "jar".
  const std::string jar("PK\x03\x04\x00\xff jar", 10);
  struct Case {
    const char* name;
    const char* method;
    RequestBody body;
    std::optional<std::string> content_type;
    std::string bytes;
  } cases[] = {
      {"none", "DELETE", RequestBody::none(), std::nullopt, ""},
      {"json compact, keys in order", "POST", RequestBody::of_json(Json{{"b", 1}, {"a", "é \"q\""}}), "application/json",
       R"({"b":1,"a":"é \"q\""})"},
      {"jar", "POST", RequestBody::jar(jar), "application/java-archive", jar},
      {"raw", "PUT", RequestBody::raw(std::string("\x89PNG\r\n", 6)), "application/octet-stream",
       std::string("\x89PNG\r\n", 6)},
  };
  for (const auto& c : cases) {
    auto r = request(c.method, "/echo");
    r.body = c.body;
    auto answer = admin_request(r);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message;
    auto seen = world.last_request_to("/echo");
    EXPECT_EQ(seen->method, c.method) << c.name;
    EXPECT_EQ(seen->header("Content-Type"), c.content_type) << c.name;
    // Compares the exact bytes. For JSON that means b stays before a, the accent goes out as plain
    // UTF-8 and only the quotes are escaped; for the jar, nothing is lost at the NUL.
    EXPECT_EQ(seen->body, c.bytes) << c.name;
  }
}

// The first pair follows "?" when the path has no query and "&" when it has one. In form encoding
// a space becomes "+", so a real "+" must become %2B, and é turns into its two UTF-8 bytes,
// %C3%A9.
TEST_F(AdminRequestTest, AppendsQueryPairsFormEncodedAfterAnyFixedQuery) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const Pairs jar_pairs = {{"filename", "a b.jar"}, {"audience", "staff"}};
  struct Case {
    const char* name;
    std::string path;
    Pairs query;
    std::string target;
  } cases[] = {
      {"pairs only", "/echo", jar_pairs, "/echo?filename=a+b.jar&audience=staff"},
      {"after a fixed query", "/echo?channel=beta", jar_pairs, "/echo?channel=beta&filename=a+b.jar&audience=staff"},
      {"no pairs adds no mark", "/echo", {}, "/echo"},
      {"no pairs keeps the fixed query", "/echo?channel=beta", {}, "/echo?channel=beta"},
      {"reserved characters", "/echo", {{"q", "é&=+/"}}, "/echo?q=%C3%A9%26%3D%2B%2F"},
  };
  for (const auto& c : cases) {
    world.clear_requests();
    auto r = request("GET", c.path);
    r.query = c.query;
    ASSERT_TRUE(admin_request(r)) << c.name;
    auto seen = world.last_request_to("/echo");
    ASSERT_TRUE(seen) << c.name;
    EXPECT_EQ(seen->target(), c.target) << c.name;
  }
}

// The server's words are used only if the body is an object whose "error" is a string. A number,
// an array around the object, HTML or nothing falls back to a sentence with the status, and 304
// counts as a refusal as well.
TEST_F(AdminRequestTest, RefusalsUseTheServersWordsAndOnly403StaysSilent) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {"error text", 404, R"({"error":"Mod introuvable."})", "Mod introuvable."},
      {"numeric error", 404, R"({"error":12})", "Le serveur a répondu 404 Not Found."},
      {"error member of an array", 400, R"([{"error":"x"}])", "Le serveur a répondu 400 Bad Request."},
      {"html page", 502, "<html>Bad gateway</html>", "Le serveur a répondu 502 Bad Gateway."},
      {"empty body", 500, "", "Le serveur a répondu 500 Internal Server Error."},
      {"unknown status", 599, "oops", "Le serveur a répondu 599 <unknown status code>."},
      {"not modified", 304, "", "Le serveur a répondu 304 Not Modified."},
  };
  for (const auto& c : cases) {
    clear_log_buffer();
    world.script("POST", "/admin/servers", Scripted{.status = c.status, .body = c.body, .times = 1});
    StderrCapture stderr_capture;
    auto answer = admin_request(request("POST", "/admin/servers"));
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), (CommandError{CommandErrorKind::operation_failed, c.message})) << c.name;
    // The detail quotes the body after a space even when the body is empty, so the 500 row ends in
    // "Internal Server Error ". Stderr and the log carry this same detail behind different
    // prefixes.
    std::string detail = "/admin/servers : " + std::to_string(c.status) + " " + std::string(reason_phrase(c.status)) +
                         " " + c.body;
    EXPECT_EQ(stderr_capture.text(), "[jeu] " + detail + "\n") << c.name;
    EXPECT_EQ(log_texts(), std::vector<std::string>{"Erreur : " + detail}) << c.name;
  }

  const std::pair<std::string, std::string> forbidden[] = {
      {R"({"error":"Réservé à l'équipe."})", "Réservé à l'équipe."},
      {"", "Le serveur a répondu 403 Forbidden."},
  };
  // A 403 picks its message by the same rule as other refusals, but writes nothing to stderr or
  // the log.
  for (const auto& [body, message] : forbidden) {
    clear_log_buffer();
    world.script("GET", "/admin/modpack", Scripted{.status = 403, .body = body, .times = 1});
    StderrCapture stderr_capture;
    auto answer = admin_request(request("GET", "/admin/modpack"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (CommandError{CommandErrorKind::operation_failed, message}));
    EXPECT_EQ(stderr_capture.text(), "");
    EXPECT_TRUE(log_texts().empty());
  }
}

TEST_F(AdminRequestTest, SuccessMustCarryExactlyOneJsonValue) {
  // Balanced and valid apart from its depth: the parser has to turn it into an ordinary error, as
  // it does for broken text.
  std::string deep = std::string(10000, '[') + std::string(10000, ']');
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"empty", ""},
      {"blank", "  \n"},
      {"not json", "<html>ok</html>"},
      {"two values", "{} {}"},
      {"truncated", R"({"mods":[)"},
      {"10,000 levels deep", deep},
  };
  for (const auto& c : cases) {
    clear_log_buffer();
    world.script("GET", "/admin/images", Scripted{.status = 200, .body = c.body, .times = 1});
    StderrCapture stderr_capture;
    auto answer = admin_request(request("GET", "/admin/images"));
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), (CommandError{CommandErrorKind::operation_failed, "Réponse du serveur inattendue."}))
        << c.name;
    // Only the part before the parser's reason is pinned, as that reason differs from row to row.
    EXPECT_TRUE(stderr_capture.text().starts_with("[jeu] /admin/images : ")) << c.name;
    auto log = log_texts();
    // An ASSERT, because log[0] is read next. It also shows that one failure makes one entry.
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_TRUE(log[0].starts_with("Erreur : /admin/images : ")) << c.name;
  }
  // Any 2xx with a JSON value is a success, whatever its shape; of a key given twice the
  // last one holds, as in refusals.
  struct Success {
    int status;
    std::string body, value;
  } successes[] = {
      {201, "null", "null"},
      {202, "\"\"", "\"\""},
      {200, "[1,{\"a\":true}]", "[1,{\"a\":true}]"},
      {200, "42", "42"},
      {200, R"({"a":1,"a":2})", R"({"a":2})"},
      {200, R"({"mods":[{"id":"x","id":"y"}]})", R"({"mods":[{"id":"y"}]})"},
  };
  // Compares the written text, so {"a":1,"a":2} must come out as {"a":2}, and a bare 42 or null is
  // as good an answer as an object.
  for (const auto& c : successes) {
    world.script("GET", "/admin/images", Scripted{.status = c.status, .body = c.body, .times = 1});
    auto answer = admin_request(request("GET", "/admin/images"));
    ASSERT_TRUE(answer) << c.body;
    EXPECT_EQ(write_json_compact(*answer), c.value) << c.body;
  }
}

TEST_F(AdminRequestTest, InvalidUtf8InARefusalIsReplacedNotFatal) {
  // The bytes E9 and E0 are é and à in Latin-1. In UTF-8 each would open a longer sequence that
  // doesn't follow, so each is replaced by one U+FFFD and the rest of the message stays readable.
  world.script("GET", "/admin/x", Scripted{.status = 409, .body = "{\"error\":\"d\xe9j\xe0 pris\"}", .times = 1});
  StderrCapture stderr_capture;
  auto answer = admin_request(request("GET", "/admin/x"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "d\uFFFDj\uFFFD pris");
}

TEST_F(AdminRequestTest, TransportFailuresReportTheServerUnreachableWithoutTheToken) {
  std::string port = std::to_string(world.port());
  world.script("GET", "/admin/cut", Scripted{.cut_connection = true});
  world.route("GET", "/admin/to-http",
              [&](const FakeRequest&) { return FakeResponse::redirect("http://127.0.0.1:" + port + "/echo"); });
  struct Case {
    const char* name;
    std::string base;
    std::string path;
  } cases[] = {
      {"closed port", "https://127.0.0.1:" + std::to_string(closed_loopback_port()), "/admin/servers"},
      {"cut connection", world.base_url(), "/admin/cut"},
      {"redirect to http", world.base_url(), "/admin/to-http"},
      {"unparsable address", "https://[::1", "/admin/servers"},
  };
  for (const auto& c : cases) {
    clear_log_buffer();
    auto r = request("GET", c.path);
    // Only the base changes from row to row; the token stays in the request, which gives the
    // search for it below its meaning.
    r.config.api_base_url = c.base;
    StderrCapture stderr_capture;
    auto answer = admin_request(r);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), (CommandError{CommandErrorKind::operation_failed, "Serveur Orvelle injoignable."}))
        << c.name;
    std::string written = stderr_capture.text();
    EXPECT_TRUE(written.starts_with("[jeu] " + c.path + " : ")) << c.name << ": " << written;
    EXPECT_EQ(written.find(kToken), std::string::npos) << c.name;
    auto log = log_texts();
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_TRUE(log[0].starts_with("Erreur : " + c.path + " : ")) << c.name;
  }
  // The redirect leads from https to plain http on /echo. An empty list shows that it was refused
  // before anything was sent there, not after.
  EXPECT_TRUE(world.requests_to("/echo").empty());
}

TEST_F(AdminRequestTest, AnAnswerWhoseBodyCannotBeReadCountsAsEmpty) {
  world.route("GET", "/admin/huge", [](const FakeRequest&) {
    FakeResponse r;
    // The pieces add up to 65 MiB and two bytes of what would be a valid empty array if read
    // whole. The refusal therefore comes from the size and not from the syntax.
    r.pieces = {{"[" + std::string(1 << 20, ' '), 1, 0ms}, {std::string(1 << 20, ' '), 64, 0ms}, {"]", 1, 0ms}};
    return r;
  });
  world.route("GET", "/admin/cut-ok", [](const FakeRequest&) {
    FakeResponse r;
    r.pieces = {{R"({"mods":)", 1, 0ms}};
    r.cut_after_pieces = true;
    return r;
  });
  world.route("GET", "/admin/cut-missing", [](const FakeRequest&) {
    FakeResponse r;
    r.status = 404;
    // The connection ends inside the error text. What did arrive is not used: the message falls
    // back to the status, just as for a refusal with an empty body.
    r.pieces = {{R"({"error":"Introuvable)", 1, 0ms}};
    r.cut_after_pieces = true;
    return r;
  });
  struct Case {
    const char* path;
    std::string message;
  } cases[] = {
      {"/admin/huge", "Réponse du serveur inattendue."},
      {"/admin/cut-ok", "Réponse du serveur inattendue."},
      {"/admin/cut-missing", "Le serveur a répondu 404 Not Found."},
  };
  for (const auto& c : cases) {
    StderrCapture stderr_capture;
    auto answer = admin_request(request("GET", c.path));
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(answer.error(), (CommandError{CommandErrorKind::operation_failed, c.message})) << c.path;
    EXPECT_TRUE(stderr_capture.text().starts_with("[jeu] " + std::string(c.path) + " : ")) << c.path;
  }
}

TEST_F(AdminRequestTest, RedirectToAnotherHostLosesTheBearer) {
  std::string port = std::to_string(world.port());
  // localhost leads to the same fake server and port, but under another host name, and that alone
  // must make the client drop the token. The redirect itself is still followed.
  world.route("GET", "/admin/moved",
              [&](const FakeRequest&) { return FakeResponse::redirect("https://localhost:" + port + "/echo"); });
  auto answer = admin_request(request("GET", "/admin/moved"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_FALSE(answer->at("headers").contains("authorization"));
  auto seen = world.last_request_to("/echo");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("Authorization"), std::nullopt);
  // Shows that the request recorded at /echo is the redirected one, made under the new name.
  EXPECT_EQ(seen->header("Host"), "localhost:" + port);
}

TEST_F(AdminRequestTest, TheBodyBytesMoveIntoTheHttpRequest) {
  // A 512 MiB jar must never be held twice: the request takes over the very bytes handed in.
  for (auto make : {RequestBody::jar, RequestBody::raw}) {
    // A megabyte is far too long for the buffer inside a string object, so moving it hands over
    // its heap block. A short text would be copied into the new object, and the address check
    // would fail without any fault in the code.
    std::string bytes(1 << 20, 'j');
    const char* data = bytes.data();
    AdminRequest upload = request("POST", "/admin/modpack/mods");
    upload.body = make(std::move(bytes));
    HttpRequest http = http_request_of(std::move(upload));
    ASSERT_TRUE(http.body);
    EXPECT_EQ(http.body->size(), std::size_t{1} << 20);
    // Equal addresses prove that no copy was made on the way. The casts make GoogleTest treat both
    // as plain addresses; as char pointers they would be printed as text on a mismatch.
    EXPECT_EQ(static_cast<const void*>(http.body->data()), static_cast<const void*>(data));
  }
}
