/*
 * Keeps the phase that decides whether an operation may start, and announces its changes.
 * begin_operation tests and sets it under one lock, so of two simultaneous callers only one gets
 * through; the winner must see that the phase later returns to idle. Events are emitted after the
 * lock is released, because a handler that reads the phase would otherwise block.
 */
#include "game/game_state.hpp"

#include "core/events.hpp"
#include "core/launcher_log.hpp"

namespace orvelle {

Status begin_operation(AppContext& ctx) {
  bool claimed = false;
  {
    std::lock_guard lock(ctx.runtime.lock);
    claimed = ctx.runtime.phase == GamePhase::idle;
    if (claimed) ctx.runtime.phase = GamePhase::preparing;
  }
  // Written once the lock is free: the log reaches the page, whose handlers may read the phase.
  if (!claimed) return std::unexpected(fail_with_detail(kOperationBusy, kOperationBusyDetail));
  log_line(kPreparingLine);
  // The phase is already preparing; this call is here for its announcement.
  set_game_state(ctx, GamePhase::preparing, std::nullopt, false);
  return {};
}

GamePhase current_phase(GameRuntime& runtime) {
  std::lock_guard lock(runtime.lock);
  return runtime.phase;
}

void serialize_phase_entry(Json& object, GamePhase phase) { object["phase"] = std::string(game_phase_name(phase)); }

Json game_state_payload(GamePhase phase, std::optional<std::int32_t> exit_code, bool crashed) {
  Json payload = Json::object();
  serialize_phase_entry(payload, phase);
  // The key is present even without a code, as null.
  payload["exitCode"] = exit_code ? Json(*exit_code) : Json(nullptr);
  payload["crashed"] = crashed;
  return payload;
}

void set_game_state(AppContext& ctx, GamePhase phase, std::optional<std::int32_t> exit_code, bool crashed) {
  {
    std::lock_guard lock(ctx.runtime.lock);
    ctx.runtime.phase = phase;
  }
  if (ctx.events != nullptr) ctx.events->emit("game-state", game_state_payload(phase, exit_code, crashed));
}

}  // namespace orvelle
