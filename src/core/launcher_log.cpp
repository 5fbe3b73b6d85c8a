#include "core/launcher_log.hpp"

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

void add_record(std::string_view source, std::string_view text) {
  LogEntry entry{source, sanitize_log_line(text), now_millis()};
  auto& s = state();
  {
    std::lock_guard lock(s.records_lock);
    if (s.records.size() >= kLogCapacity) s.records.pop_front();
    s.records.push_back(entry);
  }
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
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string sanitize_log_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Details such as file paths may hold bytes that are not UTF-8: a record is text, counted
  // and cut by characters, and sent as JSON.
  std::string out = utf8_lossy(text);
  {
    auto& s = state();
    std::lock_guard lock(s.secrets_lock);
    for (const auto& secret : s.secrets) {
      std::size_t pos = 0;
      while ((pos = out.find(secret, pos)) != std::string::npos) {
        out.replace(pos, secret.size(), kMask);
        pos += kMask.size();
      }
    }
  }
  std::size_t cut = utf8_prefix_bytes(out, kLogLineMaxChars);
  if (cut < out.size()) {
    out.resize(cut);
    out += " \u2026";
  }
  return out;
}

void log_line(std::string_view text) { add_record("launcher", text); }
void push_game_line(std::string_view text) { add_record("jeu", text); }

void register_log_secret(std::string_view secret) {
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
