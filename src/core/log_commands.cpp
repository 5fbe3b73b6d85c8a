// get_game_logs and clear_game_logs: the page's view of the launcher log, which after a
// start recovers the tail of the last game's output from logs/launcher.log.
#include "core/log_commands.hpp"

#include <unistd.h>

#include <mutex>

#include "core/app_context.hpp"
#include "core/launcher_log.hpp"
#include "core/log_tail.hpp"
#include "core/settings.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kLastLaunchHeading =
    "Fin du dernier lancement de Minecraft (avant l'ouverture du launcher) :";
constexpr std::size_t kRecoveredLines = 500;
// Lines are shown cut at 2000 characters: 500 of them fit in far less. What lies further back
// in a file of gigabytes is never read.
constexpr std::uint64_t kRecoveredBytes = std::uint64_t{4} << 20;

Json snapshot_json() {
  Json list = Json::array();
  for (const auto& entry : log_buffer_snapshot()) list.push_back(log_entry_json(entry));
  return list;
}

}  // namespace

Json get_game_logs(const AppFolders& folders) {
  // One at a time: a call waits for a recovery under way rather than answer half of it.
  static std::mutex recovering;
  std::lock_guard lock(recovering);
  if (!log_buffer_snapshot().empty()) return snapshot_json();
  auto dir = game_dir(folders, load_settings(folders));
  if (!dir) return Json::array();
  auto file = open_regular_file(*dir / "logs" / "launcher.log");
  if (!file) return Json::array();
  bool recovered = false;
  auto failed = for_last_log_lines(*file, kRecoveredLines, kRecoveredBytes, [&](LogLineCleaner& line) {
    if (!recovered) log_line(kLastLaunchHeading);
    recovered = true;
    push_game_line(line);
  });
  ::close(*file);
  if (failed && !recovered) return Json::array();
  return snapshot_json();
}

void register_log_commands(CommandTable& table) {
  table["get_game_logs"] = {CommandMode::async, [](AppContext& ctx, const Json&) -> Answer {
                              return get_game_logs(ctx.folders);
                            }};
  table["clear_game_logs"] = {CommandMode::sync, [](AppContext&, const Json&) -> Answer {
                                clear_log_buffer();
                                return Json(nullptr);
                              }};
}

}  // namespace orvelle
