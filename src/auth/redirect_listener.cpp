/*
 * Opens an HTTP listener on the loopback addresses, waits for the browser to bring the sign-in
 * redirect, and later sends that tab on to a result page of the site. listen_for_redirect comes
 * first and hands its sockets to a RedirectListener; wait_for_redirect then runs one poll loop
 * over those sockets and the connections accepted from them, on the calling thread. A connection
 * goes from accept to Pending, then to a 404 or to a CapturedRedirect, whose BrowserReply takes
 * the socket over. Each socket has one owner at a time, and -1 stands for no socket.
 */
#include "auth/redirect_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "auth/microsoft.hpp"
#include "core/build_settings.hpp"
#include "core/launcher_log.hpp"
#include "core/text.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kListeningLine = "[connexion] Serveur de redirection local en écoute sur le port ";
constexpr std::string_view kCapturedLine = "[connexion] Redirection capturée";
constexpr std::string_view kAbandonedLine = "[connexion] Attente de la redirection abandonnée";
constexpr std::string_view kListenerDetail = "serveur de redirection local: ";
constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kPortTakenMessage =
    "La connexion avec votre compte Microsoft ne peut pas commencer : le port {port} est déjà pris sur {address} "
    "par un autre programme. Fermez-le puis réessayez.";
constexpr std::chrono::milliseconds kPollInterval{100};
// Each connection has this long to send its request line, read side by side with the others.
constexpr std::chrono::seconds kReadLimit{2};
// Also the cap on what is kept of one request: a first line longer than this is judged on its
// first 4096 bytes.
constexpr std::size_t kReadBuffer = 4096;
// Connections read at once; beyond, the oldest is dropped (it has had the most time).
constexpr std::size_t kMaxPending = 64;

// Sole owner of a descriptor, closed on destruction, so the early error returns below need no
// cleanup. A negative value means it owns nothing.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  // Gives ownership to the caller, who must close the descriptor from then on.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};


// MSG_NOSIGNAL: a tab closed meanwhile must not kill the launcher with SIGPIPE.
void send_all(int fd, std::string_view bytes) {
  // send may take only part of the bytes: if 50 of 80 go out, the loop goes round again with the
  // last 30. Any error but an interrupted call drops the rest silently, which includes EAGAIN on a
  // non-blocking socket.
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The request target: the second word of the request's first line.
std::string request_target(std::string_view request) {
  // For "GET /?code=abc HTTP/1.1" the result is "/?code=abc". A first line with fewer than two
  // words gives an empty string, which wait_for_redirect answers with a 404.
  std::string text = utf8_lossy(request);
  std::string_view line(text);
  if (auto end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end);
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  int word = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    // Only trailing blanks were left, so there is no further word.
    if (start == i) break;
    if (++word == 2) return std::string(line.substr(start, i - start));
  }
  return {};
}

struct Loopback {
  int family;
  std::string_view name;  // as the player reads it
};
constexpr Loopback kLoopbacks[] = {{AF_INET, "127.0.0.1"}, {AF_INET6, "[::1]"}};

CommandError port_taken(const Loopback& at, std::uint16_t port) {
  // The technical detail, with the address, the port and the system's error text, goes through
  // microsoft_auth_error; only the message is then replaced by the one for the player.
  CommandError error = microsoft_auth_error(std::string(kListenerDetail) + std::string(at.name) + ":" +
                                            std::to_string(port) + ": " + errno_text());
  std::string message(kPortTakenMessage);
  // 6 and 9 are the lengths of "{port}" and "{address}". Both must stay in the template: replace
  // throws when find has returned npos.
  message.replace(message.find("{port}"), 6, std::to_string(port));
  message.replace(message.find("{address}"), 9, at.name);
  error.message = std::move(message);
  return error;
}

// A listening socket on one loopback address; an empty Fd where the system has no such address.
Result<Fd> bind_loopback(const Loopback& at, std::uint16_t port) {
  Fd fd(::socket(at.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0 && at.family == AF_INET6 && errno == EAFNOSUPPORT) return Fd();
  if (fd.get() < 0) return std::unexpected(microsoft_auth_error(std::string(kListenerDetail) + errno_text()));
  // Lets a second sign-in bind while connections of the first linger in TIME_WAIT; two
  // listeners on one port are still refused.
  int on = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage address{};
  socklen_t size = 0;
  if (at.family == AF_INET6) {
    (void)::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    a->sin6_addr = in6addr_loopback;
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof *a;
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0) {
    if (at.family == AF_INET6 && errno == EADDRNOTAVAIL) return Fd();  // IPv6 switched off: no ::1 to take
    if (errno == EADDRINUSE) return std::unexpected(port_taken(at, port));
    return std::unexpected(microsoft_auth_error(std::string(kListenerDetail) + errno_text()));
  }
  // From here the kernel completes connections by itself and queues them, so a browser that
  // connects before wait_for_redirect runs is not turned away.
  if (::listen(fd.get(), 128) != 0)
    return std::unexpected(microsoft_auth_error(std::string(kListenerDetail) + errno_text()));
  return fd;
}

std::uint16_t bound_port(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  // The port field has the same place in sockaddr_in and sockaddr_in6, so one cast serves both
  // families.
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// A connection whose request line is being read.
struct Pending {
  Fd fd;
  std::string bytes;
  std::chrono::steady_clock::time_point until;
  bool done = false;  // the line, the buffer's worth, the peer's end or the read limit came
};

// Reads what is there without waiting.
void read_some(Pending& pending) {
  char buffer[kReadBuffer];
  // Never zero here: a connection whose buffer is full is marked done, and wait_for_redirect
  // removes it in the same pass, before another read.
  std::size_t room = kReadBuffer - pending.bytes.size();
  ssize_t n;
  do n = ::recv(pending.fd.get(), buffer, room, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n > 0) pending.bytes.append(buffer, static_cast<std::size_t>(n));
  // Only "nothing there yet" keeps the connection open for more. An end of stream (n == 0) or any
  // other error finishes it, and what has arrived so far is judged.
  bool waiting = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  if (!waiting || pending.bytes.find('\n') != std::string::npos || pending.bytes.size() >= kReadBuffer)
    pending.done = true;
}

// Clears O_NONBLOCK alone and keeps the other flags; if they cannot be read, the socket stays as
// it is.
void make_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

// Has no default case, so a compiler that checks enum switches can point out a kind added later;
// the last return covers values outside the enum.
std::string_view login_reason_code(CommandErrorKind kind) {
  switch (kind) {
    case CommandErrorKind::cancelled: return "cancelled";
    case CommandErrorKind::microsoft_auth_failed: return "microsoft";
    case CommandErrorKind::xbox_live_failed: return "xbox";
    case CommandErrorKind::xsts_failed: return "xsts";
    case CommandErrorKind::xsts_no_xbox_account: return "no_xbox_account";
    case CommandErrorKind::minecraft_auth_failed: return "minecraft";
    case CommandErrorKind::rate_limited: return "rate_limited";
    case CommandErrorKind::no_minecraft_profile: return "no_minecraft";
    case CommandErrorKind::network: return "network";
    case CommandErrorKind::refresh_failed:
    case CommandErrorKind::invalid_session:
    case CommandErrorKind::operation_failed: return "unknown";
  }
  return "unknown";
}

std::string login_success_page() { return settings_of_build::site_url() + "/login-success"; }

std::string login_error_page(CommandErrorKind kind) {
  return settings_of_build::site_url() + "/login-error?reason=" + std::string(login_reason_code(kind));
}

// Does nothing once the tab has been answered or the object moved from, because redirect_browser
// returns at once when fd_ is -1.
BrowserReply::~BrowserReply() { reply_login_error(CommandErrorKind::operation_failed); }

BrowserReply& BrowserReply::operator=(BrowserReply&& other) noexcept {
  if (this != &other) {
    // The tab held until now gets its error page before its descriptor is replaced; otherwise it
    // would leak and the tab would hang.
    reply_login_error(CommandErrorKind::operation_failed);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void BrowserReply::redirect_browser(std::string_view location) {
  if (fd_ < 0) return;
  std::string answer = "HTTP/1.1 302 Found\r\nLocation: ";
  answer += location;
  answer += "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  // Sends on a socket that wait_for_redirect has made blocking, then closes it and sets fd_ to -1,
  // which is what limits the tab to one answer.
  send_all(fd_, answer);
  ::close(std::exchange(fd_, -1));
}

std::chrono::milliseconds redirect_wait() {
  if (auto ms = settings_of_build::test_timer("ORVELLE_TEST_LOGIN_WAIT_MS")) return std::chrono::milliseconds(*ms);
  return kRedirectWait;
}

// A moved-from listener has an empty list, so each socket is closed once.
RedirectListener::~RedirectListener() {
  for (int fd : fds_) ::close(fd);
}

Result<RedirectListener> listen_for_redirect(std::uint16_t port) {
  // Held as Fd until both addresses are done: if the second is refused, the return closes the
  // first.
  std::vector<Fd> bound;
  std::uint16_t chosen = port;  // port 0: the system's choice on the first address, kept for the second
  for (const auto& at : kLoopbacks) {
    auto fd = bind_loopback(at, chosen);
    if (!fd) return std::unexpected(fd.error());
    if (fd->get() < 0) continue;
    if (chosen == 0) chosen = bound_port(fd->get());
    bound.push_back(std::move(*fd));
  }
  log_line(std::string(kListeningLine) + std::to_string(port));
  std::vector<int> fds;
  // Ownership passes from the Fd objects to the listener, which closes the raw descriptors.
  for (auto& fd : bound) fds.push_back(fd.release());
  return RedirectListener(std::move(fds), port);
}

Result<CapturedRedirect> wait_for_redirect(const RedirectListener& listener, const LoginCancel& cancel,
                                           std::chrono::milliseconds wait, const AwaitedRedirect& awaited,
                                           const LateFailure& browser) {
  const std::uint16_t port = listener.port();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<Pending> pending;
  while (!cancel->load() && !browser.get()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // Waiting in poll instead of sleeping lets a browser in at once; the flag, the browser
    // and the deadline are still looked at every 100 ms.
    auto timeout = kPollInterval;
    // Shortens the sleep to the nearest read limit: with 40 ms left, poll waits 40 ms instead of
    // 100. Rounding up turns 0.3 ms into 1 ms, not into a 0 that would make the loop spin.
    for (const auto& p : pending)
      timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(std::max(p.until - now, {})));
    std::vector<pollfd> ready;
    // Listening sockets come first, then the pending connections in order. With two listeners and
    // three connections, entries 0 and 1 are listeners and 2 to 4 are connections.
    for (int fd : listener.fds()) ready.push_back({fd, POLLIN, 0});
    for (const auto& p : pending) ready.push_back({p.fd.get(), POLLIN, 0});
    if (::poll(ready.data(), ready.size(), static_cast<int>(timeout.count())) < 0 && errno != EINTR)
      return std::unexpected(microsoft_auth_error(std::string(kListenerDetail) + errno_text()));

    now = std::chrono::steady_clock::now();
    // Must run before the accept loop below, which adds to and erases from pending and so breaks
    // the match between its indexes and those of ready.
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const pollfd& polled = ready[listener.fds().size() + i];
      // Any event counts, not just POLLIN: a hang-up or an error must also reach read_some, which
      // then marks the connection done.
      if (polled.revents != 0) read_some(pending[i]);
      if (now >= pending[i].until) pending[i].done = true;
    }
    for (std::size_t i = 0; i < listener.fds().size(); ++i) {
      if (ready[i].revents == 0) continue;
      // Takes every queued connection until accept4 has no more. After an interrupted call the
      // rest stay queued, and the next poll reports them at once.
      for (;;) {
        Fd connection(::accept4(listener.fds()[i], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.get() < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) break;
          return std::unexpected(microsoft_auth_error(std::string(kListenerDetail) + errno_text()));
        }
        if (pending.size() >= kMaxPending) pending.erase(pending.begin());
        pending.push_back({std::move(connection), {}, now + kReadLimit});
        read_some(pending.back());  // a browser's request is usually there already
      }
    }

    for (auto p = pending.begin(); p != pending.end();) {
      if (!p->done) {
        ++p;
        continue;
      }
      std::string target = request_target(p->bytes);
      bool redirect = target.find("code=") != std::string::npos || target.find("error=") != std::string::npos;
      // The caller's check runs only on targets that look like a redirect; one it refuses gets the
      // 404 below like any other request.
      if (redirect && awaited(target)) {
        log_line(kCapturedLine);
        // send_all gives up on EAGAIN, so the later answer to the tab needs a blocking socket to
        // go out whole. The 404 below is sent non-blocking, so that a peer that does not read
        // cannot hold up the loop.
        make_blocking(p->fd.get());
        // release leaves the Pending entry without a descriptor, so destroying the list closes the
        // other connections but not this one.
        return CapturedRedirect{"http://127.0.0.1:" + std::to_string(port) + target, BrowserReply(p->fd.release())};
      }
      send_all(p->fd.get(), kNotFound);
      p = pending.erase(p);
    }
  }
  log_line(kAbandonedLine);
  return std::unexpected(login_cancelled_error());
}

}  // namespace orvelle
