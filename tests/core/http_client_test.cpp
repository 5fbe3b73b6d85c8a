#include "core/http_client.hpp"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/http_client_trust.hpp"
#include "core/json_record.hpp"
#include "kit/fake_community.hpp"
#include "kit/fake_world.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;

namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() {
    add_community_routes(world);
    world.export_environment();
  }

  std::string url(std::string_view path) const { return world.base_url() + std::string(path); }

  static HttpClientOptions quiet_options() {
    HttpClientOptions options;
    options.idle_read_timeout = 10s;
    return options;
  }

  FakeWorld world;
};

}  // namespace

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyExactlyAsGiven) {
  struct Case {
    const char* name;
    HttpRequest request;
    std::optional<std::string> content_type;  // as the server saw it
    std::optional<std::string> content_length;
  } cases[] = {
      {"GET without body", {"GET", url("/echo"), {}, std::nullopt}, std::nullopt, std::nullopt},
      {"POST json", {"POST", url("/echo"), {{"Content-Type", "application/json"}}, R"({"a":1})"}, "application/json", "7"},
      {"POST empty announces its length", {"POST", url("/echo"), {}, std::nullopt}, std::nullopt, "0"},
      {"PUT bytes", {"PUT", url("/echo"), {{"Content-Type", "application/octet-stream"}}, std::string("\0\xff", 2)},
       "application/octet-stream", "2"},
      {"DELETE", {"DELETE", url("/echo"), {}, std::nullopt}, std::nullopt, std::nullopt},
      {"PATCH", {"PATCH", url("/echo"), {{"X-Extra", "1"}}, "x"}, std::nullopt, "1"},
  };
  HttpClient client(quiet_options());
  for (const auto& c : cases) {
    world.clear_requests();
    auto answer = client.send(c.request);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(answer->status, 200) << c.name;
    auto seen = world.last_request_to("/echo");
    ASSERT_TRUE(seen) << c.name;
    EXPECT_EQ(seen->method, c.request.method) << c.name;
    EXPECT_EQ(seen->body, c.request.body.value_or("")) << c.name;
    EXPECT_EQ(seen->header("Content-Type"), c.content_type) << c.name;
    EXPECT_EQ(seen->header("Content-Length"), c.content_length) << c.name;
    EXPECT_EQ(seen->header("Expect"), std::nullopt) << c.name;
    for (const auto& [name, value] : c.request.headers) EXPECT_EQ(seen->header(name), value) << c.name;
  }
}

TEST_F(HttpClientTest, SendsTheUserAgentOnlyWhenSet) {
  auto shared = build_http_client().send({"GET", url("/echo"), {}, std::nullopt});
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ(world.last_request_to("/echo")->header("User-Agent"), "OrvelleVivero/" + std::string(generated::kVersion));

  auto plain = HttpClient(quiet_options()).send({"GET", url("/echo"), {}, std::nullopt});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(world.last_request_to("/echo")->header("User-Agent"), std::nullopt);
}

TEST_F(HttpClientTest, SharedClientHasTheLauncherLimits) {
  HttpClient client = build_http_client();
  EXPECT_EQ(client.options().user_agent, "OrvelleVivero/" + std::string(generated::kVersion));
  EXPECT_EQ(client.options().connect_timeout, 15s);
  EXPECT_EQ(client.options().idle_read_timeout, 60s);
  EXPECT_EQ(client.options().overall_timeout, std::nullopt);
  EXPECT_TRUE(client.options().follow_redirects);
}

TEST_F(HttpClientTest, ReturnsStatusHeadersAndBody) {
  world.route("GET", "/answer", [](const FakeRequest&) {
    auto r = FakeResponse::text("not here", 404);
    r.headers.emplace_back("X-Reason", "gone fishing");
    return r;
  });
  auto answer = HttpClient(quiet_options()).send({"GET", url("/answer"), {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(answer->body, "not here");
  EXPECT_EQ(answer->header("x-reason"), "gone fishing");
  EXPECT_EQ(answer->header("Content-Type"), "text/plain");
}

TEST_F(HttpClientTest, ReusesItsConnectionAcrossRequests) {
  HttpClient client(quiet_options());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send({"GET", url("/echo"), {}, std::nullopt}));
  auto seen = world.requests_to("/echo");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
  EXPECT_EQ(seen[1].remote_port, seen[2].remote_port);
}

TEST_F(HttpClientTest, FollowsRedirectsOnlyToHttpsAndNeverCarriesTheBearerToAnotherHost) {
  std::string port = std::to_string(world.port());
  world.route("GET", "/same-host", [&](const FakeRequest&) { return FakeResponse::redirect(url("/echo")); });
  world.route("GET", "/other-host",
              [&](const FakeRequest&) { return FakeResponse::redirect("https://localhost:" + port + "/echo"); });
  world.route("GET", "/to-http", [&](const FakeRequest&) { return FakeResponse::redirect("http://127.0.0.1:" + port + "/echo"); });
  world.route("GET", "/to-file", [&](const FakeRequest&) { return FakeResponse::redirect("file:///etc/passwd"); });

  HttpClient client(quiet_options());
  auto send = [&](std::string_view path) {
    return client.send({"GET", url(path), {{"Authorization", "Bearer secret-token-0123456789"}}, std::nullopt});
  };

  auto same = send("/same-host");
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->status, 200);
  EXPECT_EQ(parse_json_strict(same->body)->at("headers").value("authorization", ""), "Bearer secret-token-0123456789");

  auto other = send("/other-host");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->status, 200);
  EXPECT_FALSE(parse_json_strict(other->body)->at("headers").contains("authorization"));

  for (const char* refused : {"/to-http", "/to-file"}) {
    world.clear_requests();
    auto answer = send(refused);
    EXPECT_FALSE(answer) << refused;
    EXPECT_TRUE(world.requests_to("/echo").empty()) << refused;
  }
}

// A body (a token, a form) goes on only within its origin: 307 and 308 would send it again.
TEST_F(HttpClientTest, ABodyFollowsRedirectsOnlyWithinItsOrigin) {
  std::string port = std::to_string(world.port());
  struct Case {
    const char* name;
    std::string location;
    int status;
    bool followed;
  } cases[] = {
      {"same origin, 307", url("/echo"), 307, true},
      {"same origin, relative, 308", "/echo", 308, true},
      {"another host, 307", "https://localhost:" + port + "/echo", 307, false},
      {"another host, 308", "https://localhost:" + port + "/echo", 308, false},
      {"another host, 303", "https://localhost:" + port + "/echo", 303, false},
      {"another port", "https://127.0.0.1:1/echo", 307, false},
  };
  HttpClient client(quiet_options());
  for (const auto& c : cases) {
    world.clear_requests();
    world.route("POST", "/moved", [&](const FakeRequest&) { return FakeResponse::redirect(c.location, c.status); });
    auto answer = client.send({"POST", url("/moved"), {{"Content-Type", "application/json"}}, R"({"token":"secret"})"});
    EXPECT_EQ(bool(answer), c.followed) << c.name << ": " << (answer ? "" : answer.error());
    if (!c.followed) {
      EXPECT_EQ(answer.error(), "redirect to another origin refused: the request's body is not sent on") << c.name;
    }
    EXPECT_EQ(world.requests_to("/echo").size(), c.followed ? 1u : 0u) << c.name;
  }
  // Without a body, a redirect to another host is followed as before.
  world.route("GET", "/moved", [&](const FakeRequest&) { return FakeResponse::redirect("https://localhost:" + port + "/echo", 307); });
  EXPECT_TRUE(client.send({"GET", url("/moved"), {}, std::nullopt}));
}

TEST_F(HttpClientTest, LeavesRedirectsAloneWhenNotFollowing) {
  world.route("GET", "/moved", [&](const FakeRequest&) { return FakeResponse::redirect(url("/echo"), 307); });
  auto options = quiet_options();
  options.follow_redirects = false;
  auto answer = HttpClient(options).send({"GET", url("/moved"), {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 307);
  EXPECT_EQ(answer->header("Location"), url("/echo"));
  EXPECT_TRUE(world.requests_to("/echo").empty());
}

TEST_F(HttpClientTest, IdleLimitEndsASilentAnswerButNotASlowSteadyOne) {
  world.route("GET", "/silent", [](const FakeRequest&) {
    FakeResponse r;
    r.pieces = {{"{", 1, 0ms}, {"}", 1, 30s}};
    return r;
  });
  world.route("GET", "/steady", [](const FakeRequest&) {
    FakeResponse r;
    r.pieces = {{"[", 1, 0ms}, {"0,", 6, 0ms}};
    for (int i = 0; i < 5; ++i) r.pieces.push_back({"1,", 1, 300ms});
    r.pieces.push_back({"2]", 1, 0ms});
    return r;
  });
  auto options = quiet_options();
  // Generous against the steady answer's 300 ms gaps: the suite runs in parallel under sanitizers.
  options.idle_read_timeout = 3000ms;
  HttpClient client(options);

  auto silent = client.send({"GET", url("/silent"), {}, std::nullopt});
  ASSERT_FALSE(silent);
  EXPECT_NE(silent.error().find("no data received for 3000 ms"), std::string::npos) << silent.error();

  // Silence before the first byte counts as well.
  world.script("GET", "/echo", Scripted{.delay = 30s, .times = 1});
  auto late = client.send({"GET", url("/echo"), {}, std::nullopt});
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().find("no data received"), std::string::npos) << late.error();

  // 1.5 s in all, never long without data.
  auto steady = client.send({"GET", url("/steady"), {}, std::nullopt});
  ASSERT_TRUE(steady) << steady.error();
  EXPECT_EQ(steady->body, "[0,0,0,0,0,0,1,1,1,1,1,2]");
}

TEST_F(HttpClientTest, OverallLimitEndsTheExchangeWhenSet) {
  world.script("GET", "/echo", Scripted{.delay = 30s});
  auto options = quiet_options();
  options.overall_timeout = 500ms;
  auto answer = HttpClient(options).send({"GET", url("/echo"), {}, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("Timeout"), std::string::npos) << answer.error();
}

TEST_F(HttpClientTest, BufferedBodiesAreCappedStreamedOnesAreNot) {
  world.route("GET", "/big", [](const FakeRequest&) {
    FakeResponse r;
    r.content_type = "application/octet-stream";
    r.pieces = {{std::string(1000, 'x'), 5, 0ms}};
    return r;
  });
  auto options = quiet_options();
  options.max_buffered_body = 4096;
  HttpClient client(options);

  auto buffered = client.send({"GET", url("/big"), {}, std::nullopt});
  ASSERT_FALSE(buffered);
  EXPECT_NE(buffered.error().find("larger than 4096 bytes"), std::string::npos) << buffered.error();

  std::string received;
  auto streamed = client.send_streamed({"GET", url("/big"), {}, std::nullopt}, [&](std::string_view chunk) {
    received.append(chunk);
    return true;
  });
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_EQ(streamed->status, 200);
  EXPECT_TRUE(streamed->body.empty());
  EXPECT_EQ(received, std::string(5000, 'x'));

  auto stopped = client.send_streamed({"GET", url("/big"), {}, std::nullopt}, [](std::string_view) { return false; });
  ASSERT_FALSE(stopped);
  EXPECT_NE(stopped.error().find("stopped by the receiver"), std::string::npos) << stopped.error();
}

TEST_F(HttpClientTest, TransportFailuresAreErrorsNeverAnswers) {
  world.script("GET", "/cut", Scripted{.cut_connection = true});
  world.route("GET", "/cut-midway", [](const FakeRequest&) {
    FakeResponse r;
    r.pieces = {{R"({"half":)", 1, 0ms}};
    r.cut_after_pieces = true;
    return r;
  });
  world.route("GET", "/endless-headers", [](const FakeRequest&) {
    FakeResponse r;
    for (int i = 0; i < 1100; ++i) r.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'h'));
    return r;
  });
  struct Case {
    const char* name;
    HttpRequest request;
  } cases[] = {
      {"headers over 1 MiB", {"GET", url("/endless-headers"), {}, std::nullopt}},
      {"closed port", {"GET", "https://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/echo", {}, std::nullopt}},
      {"cut before any answer", {"GET", url("/cut"), {}, std::nullopt}},
      {"cut in the middle of the body", {"GET", url("/cut-midway"), {}, std::nullopt}},
      {"not a URL", {"GET", "::not a url::", {}, std::nullopt}},
      {"unsupported scheme", {"GET", "file:///etc/hostname", {}, std::nullopt}},
      {"header smuggling a line break", {"GET", url("/echo"), {{"Authorization", "Bearer x\r\nX-Admin: 1"}}, std::nullopt}},
  };
  HttpClient client(quiet_options());
  for (const auto& c : cases) {
    auto answer = client.send(c.request);
    EXPECT_FALSE(answer) << c.name;
    if (!answer) {
      EXPECT_FALSE(answer.error().empty()) << c.name;
    }
  }
  EXPECT_TRUE(world.requests_to("/echo").empty());
  // The client stays usable after failures.
  EXPECT_TRUE(client.send({"GET", url("/echo"), {}, std::nullopt}));
}

TEST_F(HttpClientTest, RefusesACertificateOutsideTheTrustedStore) {
  ::unsetenv("ORVELLE_TEST_CA_FILE");
  auto answer = HttpClient(quiet_options()).send({"GET", url("/echo"), {}, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("certificate"), std::string::npos) << answer.error();
  EXPECT_TRUE(world.requests_to("/echo").empty());
}

TEST_F(HttpClientTest, EveryConnectionVerifiesAgainstTheOneSharedStore) {
  // A certificate put into the shared store is trusted by every client's new connections,
  // though no file names it: they verify against that store, not one parsed for them.
  FakeWorld other;
  other.route("GET", "/mine", [](const FakeRequest&) { return FakeResponse::text("other"); });
  HttpClient before(quiet_options());
  auto refused = before.send({"GET", other.base_url() + "/mine", {}, std::nullopt});
  ASSERT_FALSE(refused);

  std::string other_ca = other.ca_pem();
  std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new_mem_buf(other_ca.data(), static_cast<int>(other_ca.size())), &BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> ca(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr), &X509_free);
  ASSERT_TRUE(ca);
  TrustStore store = shared_trust_store();
  ASSERT_EQ(X509_STORE_add_cert(store.get(), ca.get()), 1);

  std::vector<std::jthread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      HttpClient client(quiet_options());
      for (const std::string& base : {world.base_url(), other.base_url()}) {
        auto answer = client.send({"GET", base + (base == world.base_url() ? "/echo" : "/mine"), {}, std::nullopt});
        if (answer && answer->status == 200) ++answered;
      }
    });
  threads.clear();
  EXPECT_EQ(answered, 8);
  EXPECT_TRUE(before.send({"GET", other.base_url() + "/mine", {}, std::nullopt}));
}

TEST_F(HttpClientTest, TheSharedStoreIsBuiltOnceAndAgainOnlyForAnotherTestCa) {
  std::vector<TrustStore> seen(8);
  {
    std::vector<std::jthread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = shared_trust_store(); });
  }
  for (const auto& store : seen) EXPECT_EQ(store.get(), seen[0].get());

  // Another world, another CA: a new store that trusts it, and the first one's world stays
  // trusted by the clients made before.
  HttpClient first(quiet_options());
  FakeWorld other;
  other.route("GET", "/mine", [](const FakeRequest&) { return FakeResponse::text("other"); });
  other.export_environment();
  EXPECT_NE(shared_trust_store().get(), seen[0].get());
  EXPECT_EQ(shared_trust_store().get(), shared_trust_store().get());
  auto answer = HttpClient(quiet_options()).send({"GET", other.base_url() + "/mine", {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->body, "other");
  EXPECT_TRUE(first.send({"GET", url("/echo"), {}, std::nullopt}));
  world.export_environment();
}

TEST(ReasonPhrase, NamesStandardCodesOnly) {
  const std::pair<long, std::string_view> cases[] = {
      {200, "OK"}, {302, "Found"}, {403, "Forbidden"}, {404, "Not Found"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {0, "<unknown status code>"}, {299, "<unknown status code>"}, {599, "<unknown status code>"},
  };
  for (const auto& [status, phrase] : cases) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

TEST_F(HttpClientTest, UnreadStatusesEndAtTheHeadAndUnreadableRefusalsKeepTheirHead) {
  world.route("GET", "/stalled-429", [](const FakeRequest&) {
    FakeResponse r;
    r.status = 429;
    r.headers = {{"Retry-After", "30"}};
    r.pieces = {{"{", 1, 0ms}, {"}", 1, 30s}};
    return r;
  });
  world.route("GET", "/cut-503", [](const FakeRequest&) {
    FakeResponse r;
    r.status = 503;
    r.headers = {{"Retry-After", "5"}};
    r.pieces = {{"busy", 1, 0ms}};
    r.cut_after_pieces = true;
    return r;
  });
  HttpClient client(quiet_options());
  HttpRequest stalled{"GET", url("/stalled-429"), {}, std::nullopt};
  stalled.unread_statuses = {404, 429};
  auto answer = client.send(stalled);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 429);
  EXPECT_EQ(answer->header("Retry-After"), "30");
  EXPECT_EQ(answer->body, "");

  // Without the status among the unread ones, the cut body fails the send; the head stays known.
  auto cut = client.send({"GET", url("/cut-503"), {}, std::nullopt});
  ASSERT_FALSE(cut);
  ASSERT_TRUE(client.failed_answer());
  EXPECT_EQ(client.failed_answer()->header("Retry-After"), "5");
  auto refused = with_unread_refusal_body(client, std::move(cut));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "");
  // The client stays usable afterwards.
  EXPECT_TRUE(client.send({"GET", url("/echo"), {}, std::nullopt}));
}
