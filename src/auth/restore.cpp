/*
 * Signs stored accounts in again from their refresh tokens, for the page's commands and for a
 * background renewal loop. restore_session, switch_account and renew_session_if_due all go through
 * sign_in_stored and set the session only once it has succeeded; they differ in what a failure
 * does. An early restore runs on its own thread and leaves its future in a map that the
 * restore_session command looks in first. The detached threads keep a reference to the context,
 * which must therefore outlive them.
 */
#include "auth/restore.hpp"

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "auth/flow.hpp"
#include "auth/microsoft.hpp"
#include "core/log_commands.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kUnknownAccountDetail = "compte introuvable";
constexpr std::string_view kNothingStoredLine = "[session] renouvellement : plus de session enregistrée";
constexpr std::string_view kRenewalFailedPrefix = "[session] renouvellement impossible : ";

// Refresh grant, then the chain (which stores the account and makes it active).
Result<SignedInAccount> sign_in_stored(AppContext& ctx, const std::string& refresh_token, bool progress) {
  auto tokens = refresh_microsoft_token(ctx.config, refresh_token);
  if (!tokens) return std::unexpected(tokens.error());
  return complete_sign_in(ctx, *tokens, progress);
}

using Restored = Result<std::optional<AccountSummary>>;

// Early restores not taken yet, by context. Never destroyed: one may still be running while
// the process exits.
struct EarlyRestores {
  std::mutex lock;
  // A shared future can be copied out under the lock and waited on after it is released.
  std::map<const AppContext*, std::shared_future<Restored>> pending;
};

EarlyRestores& early_restores() {
  static auto* restores = new EarlyRestores;
  return *restores;
}

// Removes what it returns, so one early answer serves one command; a later restore_session command
// runs the restore afresh.
std::optional<std::shared_future<Restored>> take_early_restore(const AppContext& ctx) {
  auto& restores = early_restores();
  std::lock_guard lock(restores.lock);
  auto found = restores.pending.find(&ctx);
  if (found == restores.pending.end()) return std::nullopt;
  auto restore = found->second;
  restores.pending.erase(found);
  return restore;
}

}  // namespace

void begin_early_restore(AppContext& ctx) {
  auto answer = std::make_shared<std::promise<Restored>>();
  {
    auto& restores = early_restores();
    std::lock_guard lock(restores.lock);
    // Registered before the thread starts, so a command that comes in at once finds the future and
    // waits on it instead of starting a second restore with the same token.
    restores.pending[&ctx] = answer->get_future().share();
  }
  std::thread([&ctx, answer] {
    // The page reads the log before it restores: the last launch's tail is recovered first,
    // as it would have been, so the restore's own lines neither precede nor hide it.
    (void)get_game_logs(ctx.folders);
    answer->set_value(restore_session(ctx));
  }).detach();
}

Result<std::optional<AccountSummary>> restore_session(AppContext& ctx) {
  auto stored = load_active_account(ctx);
  if (!stored) return std::optional<AccountSummary>{};
  emit_auth_progress(ctx, 0, kProgressRestoring);
  auto account = sign_in_stored(ctx, stored->refresh_token, true);
  if (!account) {
    // Only a refused token forgets the account. Any other failure, such as the network, is
    // returned and leaves the stored account for a later try.
    if (account.error().kind != CommandErrorKind::refresh_failed) return std::unexpected(account.error());
    // The token was refused: the account cannot come back without the browser.
    forget_active_account(ctx);
    ctx.session.clear_session();
    return std::optional<AccountSummary>{};
  }
  ctx.session.set_session(account->access_token);
  return std::optional<AccountSummary>(AccountSummary{account->uuid, account->username});
}

Result<AccountSummary> switch_account(AppContext& ctx, const std::string& uuid) {
  auto token = read_account_record(ctx, uuid);
  if (!token) return std::unexpected(invalid_session_error(kUnknownAccountDetail));
  emit_auth_progress(ctx, 0, kProgressSwitching);
  auto account = sign_in_stored(ctx, *token, true);
  // Returns before the session is touched, so the player stays signed in with the previous
  // account.
  if (!account) return std::unexpected(account.error());
  ctx.session.set_session(account->access_token);
  return AccountSummary{account->uuid, account->username};
}

void renew_session_if_due(AppContext& ctx, std::chrono::steady_clock::duration threshold) {
  auto age = ctx.session.session_age();
  // With the default threshold of 43200 s (12 hours), an age of exactly 43200 s is not yet due.
  if (!age.held || age.elapsed <= threshold) return;
  auto stored = load_active_account(ctx);
  if (!stored) {
    write_stderr_line(kNothingStoredLine);
    return;
  }
  auto account = sign_in_stored(ctx, stored->refresh_token, false);
  // A failure is only logged: the current session stays in place, and the next wake-up tries again
  // if it is still due.
  if (!account) {
    write_stderr_line(std::string(kRenewalFailedPrefix) + account.error().message);
    return;
  }
  ctx.session.set_session(account->access_token);
}

// One condition variable works both ways: stop wakes the loop through stopping, and the loop wakes
// stop through finished. The lock guards both flags.
struct SessionRefreshLoop::State {
  std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;
  bool finished = false;
};

void SessionRefreshLoop::stop() {
  if (!state_) return;
  std::unique_lock lock(state_->lock);
  state_->stopping = true;
  state_->changed.notify_all();
  // Waiting releases the lock, which the loop needs to set finished. That flag stays set, so a
  // second stop returns at once.
  state_->changed.wait(lock, [&] { return state_->finished; });
}

SessionRefreshLoop start_session_refresh_loop(AppContext& ctx, SessionRefreshOptions options) {
  auto state = std::make_shared<SessionRefreshLoop::State>();
  std::thread([&ctx, options, state] {
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      {
        std::unique_lock lock(state->lock);
        // True only when a stop was asked for; reaching the time gives false and leads to a
        // renewal. As the first time is already past, the first pass does not wait.
        if (state->changed.wait_until(lock, next, [&] { return state->stopping; })) break;
      }
      auto woke = std::chrono::steady_clock::now();
      // Runs without the lock, so stop can set its flag during a renewal; the loop sees it at the
      // next wait.
      renew_session_if_due(ctx, options.threshold);
      // Counted from the wake-up, not from the end of the renewal: waking at 605 s with a 600 s
      // period sets the next one for 1205 s, however long the renewal took within that period.
      next = woke + options.period;
    }
    // The loop no longer uses the context from here on, so a caller back from stop may destroy it.
    std::lock_guard lock(state->lock);
    state->finished = true;
    state->changed.notify_all();
  }).detach();
  return SessionRefreshLoop(state);
}

void register_restore_commands(CommandTable& table) {
  table["restore_session"] = {CommandMode::async, [](AppContext& ctx, const Json&) -> Answer {
                                auto early = take_early_restore(ctx);
                                // get blocks until the background restore has its answer, be it an
                                // account, nothing or an error.
                                auto restored = early ? early->get() : restore_session(ctx);
                                if (!restored) return std::unexpected(command_error_json(restored.error()));
                                // Nothing to restore is a success with a null answer, distinct
                                // from an error.
                                return *restored ? account_summary_json(**restored) : Json(nullptr);
                              }};
  table["switch_account"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                               auto uuid = ArgReader("switch_account", args).text("uuid");
                               if (!uuid) return std::unexpected(uuid.error());
                               auto account = switch_account(ctx, *uuid);
                               if (!account) return std::unexpected(command_error_json(account.error()));
                               return account_summary_json(*account);
                             }};
}

}  // namespace orvelle
