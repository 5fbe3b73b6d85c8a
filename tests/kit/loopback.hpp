// Raw loopback sockets for tests of the sign-in listener.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace orvelle::testkit {

// The two loopback addresses "localhost" names.
enum class Loopback { v4, v6 };

// A port that was free on 127.0.0.1 a moment ago (the system picks it).
std::uint16_t free_loopback_port();

// Connects to 127.0.0.1:port (or [::1]:port), retrying while nothing listens yet, up to
// `patience`; sends the bytes and reads until the peer closes. Empty when no connection was made.
std::string raw_exchange(std::uint16_t port, const std::string& request,
                         std::chrono::milliseconds patience = std::chrono::seconds(10), Loopback at = Loopback::v4);

// A listener on one loopback address, as another program of the computer would hold it.
class LoopbackListener {
 public:
  LoopbackListener(std::uint16_t port, Loopback at);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  bool listening() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Connects and keeps the connection open without sending anything; closes on destruction.
class SilentConnection {
 public:
  explicit SilentConnection(std::uint16_t port, std::chrono::milliseconds patience = std::chrono::seconds(10),
                            Loopback at = Loopback::v4);
  ~SilentConnection();
  SilentConnection(const SilentConnection&) = delete;
  SilentConnection& operator=(const SilentConnection&) = delete;
  bool connected() const { return fd_ >= 0; }
  std::string read_to_end();

 private:
  int fd_ = -1;
};

}  // namespace orvelle::testkit
