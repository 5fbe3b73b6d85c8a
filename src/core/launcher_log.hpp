// The launcher log: the last 4000 cleaned lines of the launcher and the game, each
// announced as "game-log" once the application handle has been handed over.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"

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

// Cleans a line given piece by piece exactly as sanitize_log_line cleans it whole, holding only
// what the record's text needs: once that text is decided, more bytes change nothing.
class LogLineCleaner {
 public:
  LogLineCleaner();  // with the secrets registered at this moment
  // The next bytes of a line whose trailing line breaks the caller has left out; false once
  // the text is decided.
  bool feed(std::string_view bytes);
  std::string finish();

 private:
  void mask(std::string text, bool last);

  std::vector<std::string> secrets_;
  std::vector<std::string> held_;  // per secret: the last bytes, where a match may still begin
  Utf8LossyStream text_;
  std::string out_;
  bool decided_ = false;
};

void log_line(std::string_view text);
void push_game_line(std::string_view text);
// Adds a game record whose text `cleaner` has made.
void push_game_line(LogLineCleaner& cleaner);
void register_log_secret(std::string_view secret);
std::string sanitize_log_line(std::string_view text);
std::vector<LogEntry> log_buffer_snapshot();
void clear_log_buffer();
std::uint64_t now_millis();

// The application handle of the log: once set, every new record is emitted as "game-log".
// Passing nullptr detaches it (tests).
void set_log_event_sink(EventSink* sink);

}  // namespace orvelle
