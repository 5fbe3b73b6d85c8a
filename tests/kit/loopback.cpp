#include "kit/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace orvelle::testkit {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

sockaddr_in6 loopback6(std::uint16_t port) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  a.sin6_addr = in6addr_loopback;
  return a;
}

// A socket of the address's family and the address itself.
int socket_at(std::uint16_t port, Loopback at, sockaddr_storage& address, socklen_t& size) {
  address = {};
  if (at == Loopback::v6) {
    sockaddr_in6 a = loopback6(port);
    std::memcpy(&address, &a, sizeof a);
    size = sizeof a;
  } else {
    sockaddr_in a = loopback(port);
    std::memcpy(&address, &a, sizeof a);
    size = sizeof a;
  }
  return ::socket(at == Loopback::v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int connect_with_patience(std::uint16_t port, std::chrono::milliseconds patience, Loopback at = Loopback::v4) {
  auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    sockaddr_storage a{};
    socklen_t size = 0;
    int fd = socket_at(port, at, a, size);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), size) == 0) return fd;
    ::close(fd);
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string read_all(int fd) {
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string raw_exchange(std::uint16_t port, const std::string& request, std::chrono::milliseconds patience,
                         Loopback at) {
  int fd = connect_with_patience(port, patience, at);
  if (fd < 0) return {};
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer = read_all(fd);
  ::close(fd);
  return answer;
}

SilentConnection::SilentConnection(std::uint16_t port, std::chrono::milliseconds patience, Loopback at)
    : fd_(connect_with_patience(port, patience, at)) {}

LoopbackListener::LoopbackListener(std::uint16_t port, Loopback at) {
  sockaddr_storage a{};
  socklen_t size = 0;
  fd_ = socket_at(port, at, a, size);
  int on = 1;
  if (at == Loopback::v6) ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(fd_, 8) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

SilentConnection::~SilentConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SilentConnection::read_to_end() { return fd_ >= 0 ? read_all(fd_) : std::string(); }

}  // namespace orvelle::testkit
