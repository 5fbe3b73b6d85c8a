/*
 * Holds at most one token with the time it was set, both replaced or dropped together under one
 * lock, and gives readers copies.
 */
#include "core/session.hpp"

namespace orvelle {

void SessionState::set_session(std::string access_token) {
  auto now = clock_();
  std::lock_guard lock(lock_);
  session_ = MinecraftSession{std::move(access_token), now};
}

void SessionState::clear_session() {
  std::lock_guard lock(lock_);
  session_.reset();
}

std::optional<std::string> SessionState::session_token() const {
  std::lock_guard lock(lock_);
  if (!session_) return std::nullopt;
  return session_->access_token;
}

Result<std::string> SessionState::require_session() const {
  // Takes no lock here: session_token locks the same non-recursive mutex.
  if (auto token = session_token()) return *token;
  return std::unexpected(invalid_session_error("aucune session Minecraft en mémoire"));
}

SessionState::Age SessionState::session_age() const {
  std::lock_guard lock(lock_);
  // Without a session elapsed is zero, so held must be read first.
  if (!session_) return {false, {}};
  return {true, clock_() - session_->obtained_at};
}

}  // namespace orvelle
