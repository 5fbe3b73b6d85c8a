#include "auth/redirect_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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
constexpr std::chrono::milliseconds kPollInterval{100};
constexpr int kReadLimitSeconds = 2;
constexpr std::size_t kReadBuffer = 4096;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};


// MSG_NOSIGNAL: a tab closed meanwhile must not kill the launcher with SIGPIPE.
void send_all(int fd, std::string_view bytes) {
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
    if (start == i) break;
    if (++word == 2) return std::string(line.substr(start, i - start));
  }
  return {};
}

std::string read_request(int fd) {
  timeval limit{kReadLimitSeconds, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string buffer(kReadBuffer, '\0');
  ssize_t n;
  do n = ::recv(fd, buffer.data(), buffer.size(), 0);
  while (n < 0 && errno == EINTR);
  buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return buffer;
}

Result<Fd> bind_loopback(std::uint16_t port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(microsoft_auth_error(std::string(kListenerDetail) + errno_text()));
  // Lets a second sign-in bind while connections of the first linger in TIME_WAIT; two
  // listeners on one port are still refused.
  int on = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 128) != 0)
    return std::unexpected(microsoft_auth_error(std::string(kListenerDetail) + errno_text()));
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return std::unexpected(microsoft_auth_error(std::string(kListenerDetail) + errno_text()));
  return fd;
}

}  // namespace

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

BrowserReply::~BrowserReply() { reply_login_error(CommandErrorKind::operation_failed); }

BrowserReply& BrowserReply::operator=(BrowserReply&& other) noexcept {
  if (this != &other) {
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
  send_all(fd_, answer);
  ::close(std::exchange(fd_, -1));
}

std::chrono::milliseconds redirect_wait() {
  if (auto ms = settings_of_build::test_timer("ORVELLE_TEST_LOGIN_WAIT_MS")) return std::chrono::milliseconds(*ms);
  return kRedirectWait;
}

RedirectListener::~RedirectListener() {
  if (fd_ >= 0) ::close(fd_);
}

Result<RedirectListener> listen_for_redirect(std::uint16_t port) {
  auto bound = bind_loopback(port);
  if (!bound) return std::unexpected(bound.error());
  log_line(std::string(kListeningLine) + std::to_string(port));
  return RedirectListener(bound->release(), port);
}

Result<CapturedRedirect> wait_for_redirect(const RedirectListener& listener, const LoginCancel& cancel,
                                           std::chrono::milliseconds wait, const LateFailure& browser) {
  const std::uint16_t port = listener.port();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!cancel->load() && !browser.get()) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Waiting in poll instead of sleeping lets a browser in at once; the flag, the browser
    // and the deadline are still looked at every 100 ms.
    pollfd ready{listener.fd(), POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(kPollInterval.count()));
    if (polled < 0 && errno != EINTR)
      return std::unexpected(microsoft_auth_error(std::string(kListenerDetail) + errno_text()));
    if (polled <= 0) continue;

    Fd connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      return std::unexpected(microsoft_auth_error(std::string(kListenerDetail) + errno_text()));
    }
    std::string target = request_target(read_request(connection.get()));
    if (target.find("code=") != std::string::npos || target.find("error=") != std::string::npos) {
      log_line(kCapturedLine);
      return CapturedRedirect{"http://127.0.0.1:" + std::to_string(port) + target, BrowserReply(connection.release())};
    }
    send_all(connection.get(), kNotFound);
  }
  log_line(kAbandonedLine);
  return std::unexpected(login_cancelled_error());
}

}  // namespace orvelle
