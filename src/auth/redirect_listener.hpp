// The loopback listener that receives the browser's redirect after the Microsoft sign-in,
// and the answer sent back to that browser tab (the site's sign-in result pages).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_context.hpp"
#include "core/command_error.hpp"
#include "platform/opener.hpp"

namespace orvelle {

// The reason code of the site's error page for each kind of failure.
std::string_view login_reason_code(CommandErrorKind kind);
std::string login_success_page();
std::string login_error_page(CommandErrorKind kind);

// The browser tab's connection that delivered the redirect. It is answered at most once;
// dropped unanswered, it sends the tab to the error page with the reason "unknown".
class BrowserReply {
 public:
  explicit BrowserReply(int fd) : fd_(fd) {}
  ~BrowserReply();
  BrowserReply(BrowserReply&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  BrowserReply& operator=(BrowserReply&& other) noexcept;
  BrowserReply(const BrowserReply&) = delete;
  BrowserReply& operator=(const BrowserReply&) = delete;

  void redirect_browser(std::string_view location);
  void reply_success() { redirect_browser(login_success_page()); }
  void reply_login_error(CommandErrorKind kind) { redirect_browser(login_error_page(kind)); }

 private:
  int fd_;
};

struct CapturedRedirect {
  std::string url;  // "http://127.0.0.1:{port}" followed by the request target
  BrowserReply browser;
};

inline constexpr std::chrono::seconds kRedirectWait{300};
// How long the listener waits for the redirect: 300 s, or a test-hooks override in milliseconds.
std::chrono::milliseconds redirect_wait();

// The listening sockets on both loopback addresses of the port (the redirect address names
// "localhost", which a browser may reach on either), open before the browser is called so that
// the browser's first connection finds them.
class RedirectListener {
 public:
  RedirectListener(std::vector<int> fds, std::uint16_t port) : fds_(std::move(fds)), port_(port) {}
  ~RedirectListener();
  RedirectListener(RedirectListener&& other) noexcept : fds_(std::move(other.fds_)), port_(other.port_) {
    other.fds_.clear();
  }
  RedirectListener(const RedirectListener&) = delete;
  RedirectListener& operator=(const RedirectListener&) = delete;
  RedirectListener& operator=(RedirectListener&&) = delete;
  const std::vector<int>& fds() const { return fds_; }
  std::uint16_t port() const { return port_; }  // as asked for: 0 when the system chose it

 private:
  std::vector<int> fds_;
  std::uint16_t port_;
};

// Listens on 127.0.0.1 and [::1] (the latter only where the system has IPv6). A port another
// program holds on either address refuses the sign-in, naming that address: whoever holds it
// would receive the browser's redirect.
Result<RedirectListener> listen_for_redirect(std::uint16_t port);

// Whether a request target is the redirect this sign-in waits for (its own state).
using AwaitedRedirect = std::function<bool(std::string_view target)>;

// Waits on the listener until a request whose target carries "code=" or "error=" and that
// `awaited` accepts arrives, the cancel flag is set, `wait` has passed or the browser failed to
// open after all (all three: kind cancelled). Every other request gets a 404 and the wait goes
// on; connections are read side by side, so a silent one delays no other.
Result<CapturedRedirect> wait_for_redirect(const RedirectListener& listener, const LoginCancel& cancel,
                                           std::chrono::milliseconds wait, const AwaitedRedirect& awaited,
                                           const LateFailure& browser = {});

}  // namespace orvelle
