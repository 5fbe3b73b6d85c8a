/*
 * Turns raw lines into masked, length-limited records, keeps the newest in memory and hands each
 * one to the event sink. A LogLineCleaner decodes the bytes, replaces the registered secrets and
 * cuts the result; add_record then stamps, stores and emits it. The records, the secrets and the
 * sink live in one state shared by the process. A secret has to be registered before a cleaner is
 * built, because the cleaner copies the list at that point.
 */
#include "core/launcher_log.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>

#include "core/events.hpp"
#include "core/text.hpp"

namespace orvelle {
namespace {

// Three locks, never held together.
struct LogState {
  std::mutex records_lock;
  std::deque<LogEntry> records;
  std::mutex secrets_lock;
  std::vector<std::string> secrets;
  std::mutex sink_lock;
  EventSink* sink = nullptr;
};

LogState& state() {
  static auto* s = new LogState();  // never destroyed: worker threads may log during exit
  return *s;
}

constexpr std::string_view kMask = "\u2022\u2022\u2022\u2022";

void add_record(std::string_view source, std::string cleaned) {
  LogEntry entry{source, std::move(cleaned), now_millis()};
  auto& s = state();
  {
    std::lock_guard lock(s.records_lock);
    if (s.records.size() >= kLogCapacity) s.records.pop_front();
    s.records.push_back(entry);
  }
  // Held through emit, so once set_log_event_sink returns, no emit is still running on the former
  // sink. The mutex is not recursive: an emit must not log or change the sink on the same thread.
  std::lock_guard lock(s.sink_lock);
  if (s.sink != nullptr) s.sink->emit("game-log", log_entry_json(entry));
}

}  // namespace

Json log_entry_json(const LogEntry& entry) {
  Json j = Json::object();
  j["source"] = std::string(entry.source);
  j["text"] = entry.text;
  j["at"] = entry.at;
  return j;
}

std::uint64_t now_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0 rather than a huge unsigned value.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

LogLineCleaner::LogLineCleaner() {
  auto& s = state();
  std::lock_guard lock(s.secrets_lock);
  secrets_ = s.secrets;
  held_.resize(secrets_.size());
}

// Each secret in registration order over what the previous one left, every match masked.
void LogLineCleaner::mask(std::string text, bool last) {
  for (std::size_t i = 0; i < secrets_.size(); ++i) {
    const std::string& secret = secrets_[i];
    std::string& held = held_[i];
    held += text;
    text.clear();
    std::size_t from = 0;
    for (std::size_t at; (at = held.find(secret, from)) != std::string::npos; from = at + secret.size()) {
      text.append(held, from, at - from);
      text += kMask;
    }
    // The bytes kept could begin a match that the next piece completes. With a 16-byte secret and
    // 20 unmatched bytes, 5 go on and 15 wait; on the last call all go on.
    std::size_t keep = last ? 0 : std::min(held.size() - from, secret.size() - 1);
    text.append(held, from, held.size() - from - keep);
    held.erase(0, held.size() - keep);
  }
  out_ += text;
}

bool LogLineCleaner::feed(std::string_view bytes) {
  if (decided_) return false;
  // Details such as file paths may hold bytes that are not UTF-8: a record is text, counted
  // and cut by characters, and sent as JSON.
  std::string text;
  text_.decode(bytes, text);
  mask(std::move(text), false);
  // Exactly 2000 characters leave the line undecided: one more is what makes finish add the
  // ellipsis.
  decided_ = utf8_prefix_bytes(out_, kLogLineMaxChars) < out_.size();
  return !decided_;
}

std::string LogLineCleaner::finish() {
  if (!decided_) {
    std::string text;
    text_.finish(text);
    mask(std::move(text), true);
  }
  std::size_t cut = utf8_prefix_bytes(out_, kLogLineMaxChars);
  if (cut < out_.size()) {
    out_.resize(cut);
    out_ += " \u2026";
  }
  // The text is moved out, so a cleaner gives its line once.
  return std::move(out_);
}

std::string sanitize_log_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  LogLineCleaner cleaner;
  cleaner.feed(text);
  return cleaner.finish();
}

void log_line(std::string_view text) { add_record("launcher", sanitize_log_line(text)); }
void push_game_line(std::string_view text) { add_record("jeu", sanitize_log_line(text)); }
void push_game_line(LogLineCleaner& cleaner) { add_record("jeu", cleaner.finish()); }

void register_log_secret(std::string_view secret) {
  // mask relies on this minimum: an empty secret would match at the same place forever.
  if (secret.size() < 16) return;
  auto& s = state();
  std::lock_guard lock(s.secrets_lock);
  for (const auto& known : s.secrets)
    if (known == secret) return;
  s.secrets.emplace_back(secret);
}

std::vector<LogEntry> log_buffer_snapshot() {
  auto& s = state();
  std::lock_guard lock(s.records_lock);
  return {s.records.begin(), s.records.end()};
}

void clear_log_buffer() {
  auto& s = state();
  std::lock_guard lock(s.records_lock);
  s.records.clear();
}

void set_log_event_sink(EventSink* sink) {
  auto& s = state();
  std::lock_guard lock(s.sink_lock);
  s.sink = sink;
}

}  // namespace orvelle
