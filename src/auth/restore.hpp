// A stored account signed in again without the browser: at start (restore_session), on
// a change of account (switch_account) and in the background (the renewal loop).
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "auth/accounts.hpp"
#include "core/app_context.hpp"

namespace orvelle {

// The active stored account signed in again; none when no account (or no token) is stored,
// or when its refresh token was refused (it is then forgotten and the session cleared).
Result<std::optional<AccountSummary>> restore_session(AppContext& ctx);

// Begins restore_session as the launcher starts, before the page asks for it, so that its
// round trips overlap the loading of the page; the first restore_session call takes its
// answer instead of restoring again.
void begin_early_restore(AppContext& ctx);

// Signs in another stored account and makes it active; on failure nothing changes.
Result<AccountSummary> switch_account(AppContext& ctx, const std::string& uuid);

struct SessionRefreshOptions {
  std::chrono::steady_clock::duration period = std::chrono::seconds(600);
  // A session is renewed once strictly older than this (awake time, the session's own clock).
  std::chrono::steady_clock::duration threshold = std::chrono::seconds(43200);
};

// One wake-up of the loop: renews the session when it is held and older than the threshold.
void renew_session_if_due(AppContext& ctx, std::chrono::steady_clock::duration threshold);

// The running loop. The application never stops it; tests do, before the context goes away.
class SessionRefreshLoop {
 public:
  struct State;
  explicit SessionRefreshLoop(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Ends the loop and waits for a renewal in progress to finish.
  void stop();

 private:
  std::shared_ptr<State> state_;
};

// Wakes at once, then every period; a late wake-up puts the next one a period after it.
SessionRefreshLoop start_session_refresh_loop(AppContext& ctx, SessionRefreshOptions options = {});

void register_restore_commands(CommandTable& table);

}  // namespace orvelle
