// The install and launch progress: labels, fixed percentages and byte counters turned
// into "game-progress" events, at most one every 80 ms unless forced, never going down.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace orvelle {

class EventSink;

struct ProgressPayload {
  std::string label;
  std::optional<float> percent;
};

// {"label", "percent"}: the percent in the shortest form that reads back as the same
// 32-bit value (90.0, 10.5), null when absent or not finite.
Json progress_payload_json(const ProgressPayload& payload);

using ProgressSink = std::function<void(const ProgressPayload&)>;

// Sends "game-progress" to the page; delivery failures are the sink's own business.
ProgressSink emit_game_progress(EventSink* events);

inline constexpr std::chrono::nanoseconds kProgressInterval{80'000'000};

class ProgressReporter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressReporter(ProgressSink sink);
  static std::shared_ptr<ProgressReporter> create(ProgressSink sink);

  void set_progress_label(const std::string& label);
  void set_progress_fraction(float percent);  // a percentage, 0 to 100
  void set_progress_phase(float start, float end);
  void report_progress(bool forced);

  void add_total(std::uint64_t bytes) { total_.fetch_add(bytes); }
  void add_received(std::int64_t bytes) { received_.fetch_add(bytes); }
  std::uint64_t total() const { return total_.load(); }
  std::int64_t received() const { return received_.load(); }

 private:
  ProgressSink sink_;
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::int64_t> received_{0};
  std::mutex label_lock_;
  std::string label_;
  std::mutex report_lock_;
  Clock::time_point last_report_;
  std::mutex phase_lock_;
  bool phase_active_ = false;
  float phase_start_ = 0;
  float phase_end_ = 0;
  std::atomic<std::uint32_t> percent_bits_{0};
  std::atomic<std::uint32_t> highest_bits_{0};
};

}  // namespace orvelle
