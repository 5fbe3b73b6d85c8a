/*
 * Checks how install progress becomes JSON payloads: the text form of a percentage, the mapping of
 * received bytes onto a phase, the rate limit and the log lines. A Recorder turns what the
 * reporter sends into compact JSON, so the tests compare exact text in sending order. The reporter
 * carries its percentage from call to call and does not let it fall, so each expected value
 * depends on the calls before it.
 */
#include "install/progress.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/json_record.hpp"
#include "core/launcher_log.hpp"

namespace orvelle {
namespace {

// The sink captures this, so a Recorder must outlive its reporter; the tests declare it first.
struct Recorder {
  std::vector<std::string> sent;
  ProgressSink sink() {
    return [this](const ProgressPayload& p) { sent.push_back(write_json_compact(progress_payload_json(p))); };
  }
};

// The percentage is raw JSON text, so null and exact digits can be compared; the label is not
// escaped.
std::string payload(const char* label, const char* percent) {
  return std::string("{\"label\":\"") + label + "\",\"percent\":" + percent + "}";
}

TEST(Progress, PayloadForm) {
  EXPECT_EQ(write_json_compact(progress_payload_json({"Finalisation", 90.0f})), payload("Finalisation", "90.0"));
  EXPECT_EQ(write_json_compact(progress_payload_json({"a", 10.5f})), payload("a", "10.5"));
  // The digits are the float's own short form; widened to double, the value would print a longer
  // tail.
  EXPECT_EQ(write_json_compact(progress_payload_json({"a", 16.052559f})), payload("a", "16.052559"));
  EXPECT_EQ(write_json_compact(progress_payload_json({"a", std::nullopt})), payload("a", "null"));
  // JSON has no infinity, so it goes out as null, like a missing percentage.
  EXPECT_EQ(write_json_compact(progress_payload_json({"a", std::numeric_limits<float>::infinity()})), payload("a", "null"));
}

TEST(Progress, PhaseRatioClampAndNeverDown) {
  Recorder r;
  ProgressReporter reporter(r.sink());
  // The phase maps the ratio onto 15 to 90: 500 of 1000 gives 15 + 75 * 0.5 = 52.5, and 1500 of
  // 1000 is held at 90.
  reporter.set_progress_phase(15, 90);
  reporter.add_total(1000);
  reporter.add_received(500);
  reporter.set_progress_label("x");  // forced: shows the ratio
  reporter.add_received(1000);
  reporter.set_progress_label("x");
  // Received falls to -10, which alone would give the phase's start, yet 90 stays.
  reporter.add_received(-1510);
  reporter.set_progress_label("x");
  reporter.set_progress_fraction(150);
  reporter.set_progress_fraction(-5);
  EXPECT_EQ(r.sent, (std::vector<std::string>{payload("", "15.0"), payload("x", "52.5"), payload("x", "90.0"),
                                              payload("x", "90.0"), payload("x", "100.0"), payload("x", "100.0")}));
}

TEST(Progress, PhaseWithoutTotalSendsItsStart) {
  Recorder r;
  ProgressReporter reporter(r.sink());
  reporter.set_progress_phase(15, 90);
  reporter.add_received(10);
  reporter.report_progress(true);
  EXPECT_EQ(r.sent.back(), payload("", "15.0"));
  reporter.set_progress_fraction(9);  // lower than what was sent
  EXPECT_EQ(r.sent.back(), payload("", "15.0"));
}

TEST(Progress, RateLimitHoldsUnforcedReports) {
  Recorder r;
  ProgressReporter reporter(r.sink());
  // The held-back checks only count when the machine was quick enough to call twice within 80 ms.
  auto start = std::chrono::steady_clock::now();
  reporter.report_progress(false);  // the first one passes
  reporter.report_progress(false);  // right after: held back
  reporter.report_progress(true);
  reporter.report_progress(false);  // the forced one reset the window
  if (std::chrono::steady_clock::now() - start < kProgressInterval) {
    EXPECT_EQ(r.sent.size(), 2u);
  }
  // 20 ms past the interval, so the window has surely ended.
  std::this_thread::sleep_for(kProgressInterval + std::chrono::milliseconds(20));
  reporter.report_progress(false);
  EXPECT_EQ(r.sent.size(), 3u);
}

TEST(Progress, LabelsGoToTheLauncherLogEvenWhenRepeated) {
  // The log buffer outlives a reporter, so labels set elsewhere would spoil the count.
  clear_log_buffer();
  Recorder r;
  ProgressReporter reporter(r.sink());
  reporter.set_progress_label("Finalisation");
  reporter.set_progress_label("Finalisation");
  auto log = log_buffer_snapshot();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].text, "Finalisation");
}

}  // namespace
}  // namespace orvelle
