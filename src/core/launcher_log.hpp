// The launcher log: the last 4000 cleaned lines of the launcher and the game, each
// announced as "game-log" once the application handle has been handed over.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace orvelle {

class EventSink;

struct LogEntry {
  std::string_view source;  // "launcher" or "jeu"
  std::string text;
  std::uint64_t at;
};

Json log_entry_json(const LogEntry& entry);

inline constexpr std::size_t kLogCapacity = 4000;
inline constexpr std::size_t kLogLineMaxChars = 2000;

void log_line(std::string_view text);
void push_game_line(std::string_view text);
void register_log_secret(std::string_view secret);
std::string sanitize_log_line(std::string_view text);
std::vector<LogEntry> log_buffer_snapshot();
void clear_log_buffer();
std::uint64_t now_millis();

// The application handle of the log: once set, every new record is emitted as "game-log".
// Passing nullptr detaches it (tests).
void set_log_event_sink(EventSink* sink);

}  // namespace orvelle
