// The game's child process: started with an argument vector in instance/, stdin from the
// null device, nothing else inherited; two pumps copy its output, masked, to the launcher
// log and to logs/launcher.log.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"

namespace orvelle {

inline constexpr std::string_view kGameStartFailed = "Minecraft n'a pas pu démarrer.";
inline constexpr std::string_view kGameStartDetail = "lancement de Java : ";

struct GameOutput;  // the pumps' shared log file and their count

struct StartedGame {
  pid_t pid = -1;
  std::shared_ptr<GameOutput> output;
};

// logs/, instance/quickPlay, a new logs/launcher.log, the process and its two pumps.
Result<StartedGame> start_game(const std::filesystem::path& game_folder, const std::filesystem::path& java,
                               const std::vector<std::string>& arguments);

struct GameEnd {
  std::optional<std::int32_t> exit_code;  // none when killed by a signal or the wait failed
  bool crashed = true;
};

// Waits for the process to end (it is reaped).
GameEnd wait_for_game(pid_t pid);

// Waits until both pumps reached the end of their streams, at most `limit`; from then on
// the game's output no longer reaches logs/launcher.log (the launcher log still gets it).
void wait_for_pumps(const StartedGame& game, std::chrono::milliseconds limit);

// The end-of-game line of the launcher log.
std::string game_end_line(const GameEnd& end);

}  // namespace orvelle
