// The signed-in player's Minecraft access token, held in memory only.
#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/command_error.hpp"

namespace orvelle {

class SessionState {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The clock is injectable so that tests can age a session without waiting.
  explicit SessionState(Clock clock = [] { return std::chrono::steady_clock::now(); }) : clock_(std::move(clock)) {}

  void set_session(std::string access_token);
  void clear_session();
  std::optional<std::string> session_token() const;
  Result<std::string> require_session() const;

  struct Age {
    bool held;
    std::chrono::steady_clock::duration elapsed;
  };
  Age session_age() const;

 private:
  struct MinecraftSession {
    std::string access_token;
    std::chrono::steady_clock::time_point obtained_at;
  };
  Clock clock_;
  mutable std::mutex lock_;
  std::optional<MinecraftSession> session_;
};

}  // namespace orvelle
