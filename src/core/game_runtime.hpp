#pragma once
#include <mutex>
#include <string_view>

namespace orvelle {

enum class GamePhase { idle, preparing, running };

inline std::string_view game_phase_name(GamePhase phase) {
  switch (phase) {
    case GamePhase::idle: return "idle";
    case GamePhase::preparing: return "preparing";
    case GamePhase::running: return "running";
  }
  return "idle";
}

// The one-game-operation guard: install and launch move it from idle to preparing.
struct GameRuntime {
  std::mutex lock;
  GamePhase phase = GamePhase::idle;
};

}  // namespace orvelle
