/*
 * Turns labels, fixed percentages and byte counts into payloads for a sink. The setters store
 * their value and force a report; report_progress reads the shared state, works out a percentage,
 * raises the highest one reached and sends that with the label. Each lock covers only its own
 * fields and is released before the sink runs.
 */
#include "install/progress.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/events.hpp"
#include "core/launcher_log.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kProgressEvent = "game-progress";

std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }
float float_of(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The double that prints as the float's shortest round-trip digits (10.5, not 10.5000...).
double shortest_double(float value) {
  char digits[32];
  // to_chars writes no terminator, so one byte is kept back for the one strtod needs.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits - 1, value);
  *end = '\0';
  return std::strtod(digits, nullptr);
}

}  // namespace

Json progress_payload_json(const ProgressPayload& payload) {
  Json json = Json::object();
  json["label"] = payload.label;
  if (payload.percent && std::isfinite(*payload.percent)) json["percent"] = shortest_double(*payload.percent);
  else json["percent"] = nullptr;
  return json;
}

ProgressSink emit_game_progress(EventSink* events) {
  return [events](const ProgressPayload& payload) {
    if (events != nullptr) events->emit(kProgressEvent, progress_payload_json(payload));
  };
}

// Starting the clock one second back lets the first unforced report through the interval check.
ProgressReporter::ProgressReporter(ProgressSink sink)
    : sink_(std::move(sink)), last_report_(Clock::now() - std::chrono::seconds(1)) {}

std::shared_ptr<ProgressReporter> ProgressReporter::create(ProgressSink sink) {
  return std::make_shared<ProgressReporter>(std::move(sink));
}

void ProgressReporter::set_progress_label(const std::string& label) {
  log_line(label);
  {
    std::lock_guard guard(label_lock_);
    label_ = label;
  }
  report_progress(true);
}

// Ends the phase, since an active one with a nonzero total would override the fixed percentage.
void ProgressReporter::set_progress_fraction(float percent) {
  {
    std::lock_guard guard(phase_lock_);
    phase_active_ = false;
  }
  percent_bits_.store(bits_of(percent));
  report_progress(true);
}

void ProgressReporter::set_progress_phase(float start, float end) {
  {
    std::lock_guard guard(phase_lock_);
    phase_active_ = true;
    phase_start_ = start;
    phase_end_ = end;
  }
  // Shown while the total is still zero and no ratio can be formed.
  percent_bits_.store(bits_of(start));
  report_progress(true);
}

void ProgressReporter::report_progress(bool forced) {
  {
    std::lock_guard guard(report_lock_);
    auto now = Clock::now();
    // A report inside the interval is dropped, not queued.
    if (!forced && now - last_report_ < kProgressInterval) return;
    last_report_ = now;
  }
  std::uint64_t total = total_.load();
  std::int64_t received = std::max<std::int64_t>(received_.load(), 0);
  bool active;
  float start, end;
  {
    std::lock_guard guard(phase_lock_);
    active = phase_active_;
    start = phase_start_;
    end = phase_end_;
  }
  float percent;
  if (total != 0 && active) {
    // With a phase from 20 to 60 and 50 of 200 bytes, the ratio 0.25 gives 30.
    float ratio = std::min(static_cast<float>(received) / static_cast<float>(total), 1.0f);
    percent = start + ratio * (end - start);
  } else {
    percent = float_of(percent_bits_.load());
  }
  // The sign bit would make -0 compare above every positive float.
  if (!(percent > 0.0f)) percent = 0.0f;  // negatives, -0 and NaN
  if (percent > 100.0f) percent = 100.0f;
  // Non-negative floats order like their bit patterns.
  std::uint32_t wanted = bits_of(percent);
  std::uint32_t seen = highest_bits_.load();
  // A failed exchange reloads seen; with 40 already reached, a wanted 30 stores nothing and 40 is
  // sent.
  while (seen < wanted && !highest_bits_.compare_exchange_weak(seen, wanted)) {
  }
  float sent = float_of(std::max(seen, wanted));
  std::string label;
  {
    std::lock_guard guard(label_lock_);
    label = label_;
  }
  sink_(ProgressPayload{std::move(label), sent});
}

}  // namespace orvelle
