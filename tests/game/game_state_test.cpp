// The one-operation guard and the "game-state" announcements.
#include <gtest/gtest.h>

#include <future>

#include "core/events.hpp"
#include "core/launcher_log.hpp"
#include "kit/log_texts.hpp"
#include "game/game_state.hpp"
#include "kit/headless_app.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

}  // namespace

TEST(GameGuard, FirstOperationIsAnnouncedAfterItsLogLine) {
  HeadlessApp app;
  ASSERT_TRUE(begin_operation(app.context()));
  EXPECT_EQ(app.context().runtime.phase, GamePhase::preparing);
  EXPECT_EQ(log_texts(), std::vector<std::string>{"— Préparation du jeu —"});
  auto states = app.events().payloads("game-state");
  ASSERT_EQ(states.size(), 1u);
  // Compared as text, so the order of the keys counts too, and exitCode has to be present as null
  // rather than left out.
  EXPECT_EQ(states[0].dump(), R"({"phase":"preparing","exitCode":null,"crashed":false})");
}

TEST(GameGuard, SecondOperationIsRefusedWithoutAnyEvent) {
  // Both phases other than idle block a new operation, with the same sentence and the same log
  // line.
  for (GamePhase busy : {GamePhase::preparing, GamePhase::running}) {
    HeadlessApp app;
    // log_texts is compared as a whole below, so lines from the previous round or from building
    // the app would break the equality.
    clear_log_buffer();
    app.context().runtime.phase = busy;
    StderrCapture stderr_text;
    auto refused = begin_operation(app.context());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), command_error(CommandErrorKind::operation_failed, "Une opération est déjà en cours."));
    // A refusal must not touch the phase: it belongs to the operation already under way, which
    // will give it back itself.
    EXPECT_EQ(app.context().runtime.phase, busy);
    EXPECT_TRUE(app.events().payloads("game-state").empty());
    EXPECT_EQ(log_texts(), std::vector<std::string>{"Erreur : opération en double"});
    EXPECT_NE(stderr_text.text().find("[jeu] opération en double\n"), std::string::npos);
  }
}

// The refusal's log line reaches the page, whose handlers may ask for the phase: it is
// written once the phase lock is free again.
TEST(GameGuard, TheRefusalIsWrittenOutsideThePhaseLock) {
  // Stands in for the page: on a log line it asks whether the phase lock can be taken at that very
  // moment.
  class LockProbe : public EventSink {
   public:
    explicit LockProbe(GameRuntime& runtime) : runtime_(runtime) {}
    void emit(std::string_view event, const Json&) override {
      if (event != "game-log") return;
      ++lines;
      // The attempt runs on another thread because try_lock on a std::mutex from the thread that
      // already holds it is undefined. A second thread gets a real answer, and it unlocks at once
      // so that nothing stays held.
      auto free = std::async(std::launch::async, [this] {
        if (!runtime_.lock.try_lock()) return false;
        runtime_.lock.unlock();
        return true;
      });
      // Waiting here keeps the whole probe inside emit, so the answer describes the lock during
      // the write and not some time after it.
      lock_was_free = free.get();
    }
    int lines = 0;
    bool lock_was_free = false;

   private:
    GameRuntime& runtime_;
  };
  HeadlessApp app;
  app.context().runtime.phase = GamePhase::preparing;
  LockProbe probe(app.context().runtime);
  // The log's sink is set apart from the context's event sink, so the probe sees log lines without
  // replacing the app's recorder.
  set_log_event_sink(&probe);
  StderrCapture stderr_text;
  auto refused = begin_operation(app.context());
  // The probe lives on this stack frame, so it has to be detached before the test returns or the
  // log would keep a dangling pointer.
  set_log_event_sink(nullptr);
  ASSERT_FALSE(refused);
  // lock_was_free starts as false, and exactly one line shows that the probe ran once and that the
  // answer belongs to the refusal.
  EXPECT_EQ(probe.lines, 1);
  EXPECT_TRUE(probe.lock_was_free);
}

// A null exit code alone does not tell an ending by signal from a game still running; phase and
// crashed settle it. The code is signed, so -3 has to come through unchanged.
TEST(GameGuard, PayloadsOfEveryEnding) {
  struct Row {
    const char* name;
    GamePhase phase;
    std::optional<std::int32_t> exit_code;
    bool crashed;
    const char* expected;
  } rows[] = {
      {"normal end", GamePhase::idle, 0, false, R"({"phase":"idle","exitCode":0,"crashed":false})"},
      {"exit code 1", GamePhase::idle, 1, true, R"({"phase":"idle","exitCode":1,"crashed":true})"},
      {"signal", GamePhase::idle, std::nullopt, true, R"({"phase":"idle","exitCode":null,"crashed":true})"},
      {"negative code", GamePhase::idle, -3, true, R"({"phase":"idle","exitCode":-3,"crashed":true})"},
      {"running", GamePhase::running, std::nullopt, false, R"({"phase":"running","exitCode":null,"crashed":false})"},
  };
  for (const auto& row : rows) {
    // A fresh app for each row keeps the recorded payloads to the single one under test.
    HeadlessApp app;
    set_game_state(app.context(), row.phase, row.exit_code, row.crashed);
    EXPECT_EQ(app.context().runtime.phase, row.phase) << row.name;
    auto states = app.events().payloads("game-state");
    ASSERT_EQ(states.size(), 1u) << row.name;
    EXPECT_EQ(states[0].dump(), row.expected) << row.name;
  }
}

TEST(GameGuard, EmissionWithoutAWindowStillStoresThePhase) {
  HeadlessApp app;
  // With no sink to emit to, the call must skip the announcement and still store the phase,
  // because the guard relies on it.
  app.context().events = nullptr;
  set_game_state(app.context(), GamePhase::running, std::nullopt, false);
  EXPECT_EQ(current_phase(app.context().runtime), GamePhase::running);
}
