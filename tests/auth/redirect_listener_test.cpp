/*
 * Drives the loopback listener over real sockets, without the rest of the sign-in. A helper binds
 * the port on the test's thread and runs the wait on another, while the tests play the browser
 * with raw requests. The request that is accepted ends the wait and comes back with its connection
 * still open, to be answered through the captured object; other requests get a fixed 404. The
 * tests also cover how the wait ends without a redirect and what happens when the port is taken.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "auth/redirect_listener.hpp"
#include "core/launcher_log.hpp"
#include "kit/log_texts.hpp"
#include "kit/loopback.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;
using testkit::free_loopback_port;
using testkit::raw_exchange;

namespace {

// 64 bytes: 24 for the status line, 19 for each header and 2 for the empty line.
constexpr const char* kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// One listener and its running wait. The task uses this object's cancel flag through `this`, so
// the object must stay in place until the task has ended, which the destructor sees to.
struct Listening {
  std::uint16_t port = free_loopback_port();
  LoginCancel cancel = std::make_shared<std::atomic<bool>>(false);
  std::future<Result<CapturedRedirect>> result;

  // Up once constructed: the wait runs on.
  explicit Listening(std::chrono::milliseconds wait = 300s,
                     AwaitedRedirect awaited = [](std::string_view) { return true; }) {
    // Bound here and not in the task, so that requests can be sent as soon as the constructor
    // returns.
    auto listener = listen_for_redirect(port);
    EXPECT_TRUE(listener);
    // Leaves result without a task; the destructor checks valid() for this case.
    if (!listener) return;
    result = std::async(std::launch::async, [this, wait, awaited, up = std::move(*listener)] {
      return wait_for_redirect(up, cancel, wait, awaited);
    });
  }
  // Sets the flag before waiting, otherwise a test that leaves early would hang for up to the 300
  // s of the wait. After take() the future is no longer valid and there is nothing to wait for.
  ~Listening() {
    cancel->store(true);
    if (result.valid()) result.wait();
  }
  // To be called once, since get() empties the future. The limit of 30 s only records a failure;
  // get() then still blocks until the task ends.
  Result<CapturedRedirect> take() {
    EXPECT_EQ(result.wait_for(30s), std::future_status::ready);
    return result.get();
  }
};

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"; }

}  // namespace

TEST(RedirectListener, CapturesTheRedirectAndAnswersTheBrowserOnce) {
  ::setenv("ORVELLE_TEST_SITE_URL", "https://site.test", 1);
  clear_log_buffer();
  Listening listening;
  // On its own thread because raw_exchange returns only with the answer, which is not sent before
  // reply_success below.
  auto browser = std::async(std::launch::async,
                            [&] { return raw_exchange(listening.port, get("/?code=M.C1_abc&state=xyz")); });
  auto captured = listening.take();
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->url, "http://127.0.0.1:" + std::to_string(listening.port) + "/?code=M.C1_abc&state=xyz");

  captured->browser.reply_success();
  captured->browser.reply_login_error(CommandErrorKind::network);  // already answered: nothing more
  EXPECT_EQ(browser.get(),
            "HTTP/1.1 302 Found\r\nLocation: https://site.test/login-success\r\nContent-Length: 0\r\nConnection: "
            "close\r\n\r\n");
  EXPECT_EQ(log_texts(), (std::vector<std::string>{
                             "[connexion] Serveur de redirection local en écoute sur le port " +
                                 std::to_string(listening.port),
                             "[connexion] Redirection capturée"}));
}

TEST(RedirectListener, AnUnansweredBrowserGoesToTheErrorPageWithReasonUnknown) {
  ::setenv("ORVELLE_TEST_SITE_URL", "https://site.test", 1);
  Listening listening;
  auto browser = std::async(std::launch::async, [&] { return raw_exchange(listening.port, get("/?error=x")); });
  { auto captured = listening.take(); }
  // The captured redirect was destroyed at the end of its block without a reply, and its
  // destructor sent this answer, so a browser is not left hanging when a sign-in drops out.
  EXPECT_EQ(browser.get(),
            "HTTP/1.1 302 Found\r\nLocation: https://site.test/login-error?reason=unknown\r\nContent-Length: "
            "0\r\nConnection: close\r\n\r\n");
}

TEST(RedirectListener, EveryKindHasItsErrorPageReason) {
  ::setenv("ORVELLE_TEST_SITE_URL", "https://site.test", 1);
  // The three kinds expected as "unknown" have no reason of their own on the error page.
  const std::pair<CommandErrorKind, const char*> cases[] = {
      {CommandErrorKind::cancelled, "cancelled"},
      {CommandErrorKind::microsoft_auth_failed, "microsoft"},
      {CommandErrorKind::xbox_live_failed, "xbox"},
      {CommandErrorKind::xsts_failed, "xsts"},
      {CommandErrorKind::xsts_no_xbox_account, "no_xbox_account"},
      {CommandErrorKind::minecraft_auth_failed, "minecraft"},
      {CommandErrorKind::rate_limited, "rate_limited"},
      {CommandErrorKind::no_minecraft_profile, "no_minecraft"},
      {CommandErrorKind::refresh_failed, "unknown"},
      {CommandErrorKind::network, "network"},
      {CommandErrorKind::invalid_session, "unknown"},
      {CommandErrorKind::operation_failed, "unknown"},
  };
  for (const auto& [kind, reason] : cases)
    EXPECT_EQ(login_error_page(kind), std::string("https://site.test/login-error?reason=") + reason) << reason;
  EXPECT_EQ(login_success_page(), "https://site.test/login-success");
}

TEST(RedirectListener, OtherRequestsGetTheExact404AndTheWaitGoesOn) {
  Listening listening;
  // A path without a query, a line that is no request, a name that merely resembles code, a
  // request without a target, and bytes that are not UTF-8. None may end the wait or stop the
  // listener.
  for (const std::string& request : {get("/favicon.ico"), std::string("garbage"), get("/?coda=1"),
                                    std::string("GET\r\n\r\n"), std::string("\xff\xfe /?x HTTP/1.1\r\n\r\n")}) {
    std::string answer = raw_exchange(listening.port, request);
    EXPECT_EQ(answer, kNotFound) << request;
    EXPECT_EQ(answer.size(), 64u);
  }
  // A client that connects and says nothing is dropped after the read limit.
  testkit::SilentConnection silent(listening.port);
  ASSERT_TRUE(silent.connected());
  // Silence gets the same 404 here because the wait is still running when the read limit passes.
  EXPECT_EQ(silent.read_to_end(), kNotFound);

  EXPECT_EQ(listening.result.wait_for(0s), std::future_status::timeout);
  // The thread is detached and may outlive the test body, so it takes a copy of the port.
  std::thread([port = listening.port] { raw_exchange(port, get("/?a=1&code=zz")); }).detach();
  auto captured = listening.take();
  ASSERT_TRUE(captured);
  EXPECT_TRUE(captured->url.ends_with("/?a=1&code=zz"));
}

TEST(RedirectListener, EitherLoopbackAddressDeliversTheRedirect) {
  for (Loopback at : {Loopback::v4, Loopback::v6}) {
    Listening listening;
    std::thread([&listening, at] { raw_exchange(listening.port, get("/?code=zz"), 10s, at); }).detach();
    auto captured = listening.take();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->url, "http://127.0.0.1:" + std::to_string(listening.port) + "/?code=zz");
  }
}

// Only the redirect the sign-in waits for ends the wait; the others are answered as strays.
TEST(RedirectListener, ARedirectTheSignInDoesNotAwaitGetsThe404) {
  // The condition gets the request target, here "/?code=zz&state=mine", and decides whether it
  // ends the wait.
  Listening listening(300s, [](std::string_view target) { return target.ends_with("state=mine"); });
  for (Loopback at : {Loopback::v4, Loopback::v6})
    EXPECT_EQ(raw_exchange(listening.port, get("/?code=forged&state=theirs"), 10s, at), kNotFound);
  EXPECT_EQ(listening.result.wait_for(0s), std::future_status::timeout);
  std::thread([port = listening.port] { raw_exchange(port, get("/?code=zz&state=mine")); }).detach();
  auto captured = listening.take();
  ASSERT_TRUE(captured);
  EXPECT_TRUE(captured->url.ends_with("/?code=zz&state=mine"));
}

// Connections are read side by side: clients that connect and say nothing do not hold the
// browser back. The redirect is captured while they still wait, and they are then closed
// without an answer.
TEST(RedirectListener, SilentConnectionsDelayNoOther) {
  Listening listening;
  std::vector<std::unique_ptr<SilentConnection>> silent;
  for (int i = 0; i < 4; ++i) {
    // Alternates between the addresses, two silent clients on each.
    silent.push_back(std::make_unique<SilentConnection>(listening.port, 10s, i % 2 ? Loopback::v6 : Loopback::v4));
    ASSERT_TRUE(silent.back()->connected());
  }
  std::thread([port = listening.port] { raw_exchange(port, get("/?code=zz")); }).detach();
  auto captured = listening.take();
  ASSERT_TRUE(captured);
  // An empty read means closed with no 404: the wait ended before their read limit did.
  for (auto& connection : silent) EXPECT_EQ(connection->read_to_end(), "");
}

// Both ways out give the same error and log line and leave stderr empty. The 50 ms deadline runs
// out by itself; the other row would wait 300 s without the flag.
TEST(RedirectListener, CancellationAndTheDeadlineEndTheWaitAsCancelled) {
  struct Case {
    const char* name;
    std::chrono::milliseconds wait;
    bool cancel;
  } cases[] = {{"cancelled", 300s, true}, {"deadline", 50ms, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_log_buffer();
    Listening listening(c.wait);
    // The deadline row sends no request, as its listener may already have closed.
    if (c.cancel) {
      ASSERT_FALSE(raw_exchange(listening.port, get("/favicon.ico")).empty());  // the listener is up
      listening.cancel->store(true);
    }
    testing::internal::CaptureStderr();
    auto result = listening.take();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CommandError{CommandErrorKind::cancelled, "Connexion annulée."}));
    EXPECT_EQ(log_texts().back(), "[connexion] Attente de la redirection abandonnée");
    // The listening socket is closed on the way out.
    EXPECT_EQ(raw_exchange(listening.port, get("/?code=1"), 0ms), "");
  }
}

// Whoever holds the port on either address would receive the redirect: the sign-in does not
// start, and says which address is taken.
TEST(RedirectListener, APortAlreadyTakenOnEitherAddressIsNamed) {
  // Each address is taken in turn. The last check of the loop connects to the opposite one, which
  // was free, and must find nobody there: the listener takes both addresses or keeps neither.
  for (auto [at, name] : {std::pair{Loopback::v4, "127.0.0.1"}, std::pair{Loopback::v6, "[::1]"}}) {
    std::uint16_t port = free_loopback_port();
    LoopbackListener other(port, at);
    ASSERT_TRUE(other.listening());
    testing::internal::CaptureStderr();
    auto refused = listen_for_redirect(port);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[auth] échec Microsoft OAuth: serveur de redirection local: " +
                                                          std::string(name) + ":" + std::to_string(port) +
                                                          ": Address already in use (os error 98)\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (CommandError{CommandErrorKind::microsoft_auth_failed,
                            "La connexion avec votre compte Microsoft ne peut pas commencer : le port " +
                                std::to_string(port) + " est déjà pris sur " + name +
                                " par un autre programme. Fermez-le puis réessayez."}));
    // Nothing of it stays bound.
    EXPECT_EQ(raw_exchange(port, get("/?code=1"), 0ms, at == Loopback::v4 ? Loopback::v6 : Loopback::v4), "");
  }
}
