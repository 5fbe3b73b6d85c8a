// The one-game-operation guard and the "game-state" announcements of every phase change.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/app_context.hpp"
#include "core/command_error.hpp"
#include "core/json.hpp"

namespace orvelle {

inline constexpr std::string_view kOperationBusy = "Une opération est déjà en cours.";
inline constexpr std::string_view kOperationBusyDetail = "opération en double";
inline constexpr std::string_view kPreparingLine = "— Préparation du jeu —";

// Claims the phase for an install or a launch: idle → preparing, announced; refused
// (nothing announced, phase untouched) while another operation runs.
Status begin_operation(AppContext& ctx);

// Stores the phase, then emits "game-state" {phase, exitCode, crashed}.
void set_game_state(AppContext& ctx, GamePhase phase, std::optional<std::int32_t> exit_code, bool crashed);

GamePhase current_phase(GameRuntime& runtime);

// "phase": the phase's name, the same in the event and in the status answer.
void serialize_phase_entry(Json& object, GamePhase phase);

Json game_state_payload(GamePhase phase, std::optional<std::int32_t> exit_code, bool crashed);

}  // namespace orvelle
