/*
 * Checks what building a command error leaves behind: a line on stderr, perhaps a record in the
 * launcher log, and the JSON answer with its kind and message. Operation failures write their
 * detail to stderr and the log, session and network errors to stderr only. Two tests let several
 * threads fail at once and look for torn or lost lines, through a capture and through a pipe. The
 * last one sends a refused link through a whole app. The log buffer is shared by the process, so
 * the fixture empties it before each test.
 */
#include "core/command_error.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/json_record.hpp"
#include "core/launcher_log.hpp"
#include "kit/headless_app.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;
using orvelle::testkit::HeadlessApp;
using orvelle::testkit::StderrCapture;

namespace {

class CommandErrors : public ::testing::Test {
 protected:
  void SetUp() override { clear_log_buffer(); }
};

// The compact text is compared as a string, so member order and any extra member count too.
std::string json_of(const CommandError& error) { return write_json_compact(command_error_json(error)); }

}  // namespace

TEST_F(CommandErrors, OperationFailuresWriteTheDetailToStderrAndTheLog) {
  struct Case {
    const char* form;
    // Kept as a callable because the write happens while the error is being built: it must run
    // after the row's capture has started.
    std::function<CommandError()> fail;
    // What follows the prefix on both outputs. For the I/O row it is the system's message plus the
    // number, ENOENT being 2.
    std::string detail;
  } cases[] = {
      {"borrowed detail", [] { return fail_with_detail("Impossible d'écrire.", "x"); }, "x"},
      {"owned detail", [] { return fail_with_string_detail("Impossible d'écrire.", std::string("x")); }, "x"},
      {"owned message", [] { return fail_owned_with_detail("Impossible d'écrire.", "x"); }, "x"},
      {"shell error", [] { return fail_with_shell_detail("Impossible d'écrire.", "x"); }, "x"},
      {"I/O error",
       [] { return fail_with_io_detail("Impossible d'écrire.", std::make_error_code(std::errc::no_such_file_or_directory)); },
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    // SetUp ran once for the whole table; without this the second row would find two records.
    clear_log_buffer();
    StderrCapture capture;
    CommandError error = c.fail();
    EXPECT_EQ(capture.text(), "[jeu] " + c.detail + "\n") << c.form;
    auto records = log_buffer_snapshot();
    // Stops the test here, since records[0] below needs a record to exist.
    ASSERT_EQ(records.size(), 1u) << c.form;
    EXPECT_EQ(records[0].source, "launcher") << c.form;
    EXPECT_EQ(records[0].text, "Erreur : " + c.detail) << c.form;
    // The player's message is never in either place; the detail is never in the answer.
    EXPECT_EQ(json_of(error), R"({"kind":"operation_failed","message":"Impossible d'écrire."})") << c.form;
  }
}

TEST_F(CommandErrors, SessionAndNetworkErrorsWriteToStderrOnly) {
  struct Case {
    const char* name;
    std::function<CommandError()> fail;
    std::string line, json;
  } cases[] = {
      {"invalid session", [] { return invalid_session_error("aucune session Minecraft en mémoire"); },
       "[auth] session locale invalide: aucune session Minecraft en mémoire\n",
       R"({"kind":"invalid_session","message":"La session locale est invalide."})"},
      {"invalid session, owned", [] { return invalid_session_error_owned("lien refusé: file:///etc"); },
       "[auth] session locale invalide: lien refusé: file:///etc\n",
       R"({"kind":"invalid_session","message":"La session locale est invalide."})"},
      {"network, whatever the detail", [] { return network_error("connect: refused"); },
       "[auth] erreur réseau: connect: refused\n",
       R"({"kind":"network","message":"Problème de connexion réseau. Vérifiez votre connexion et réessayez."})"},
  };
  for (const auto& c : cases) {
    StderrCapture capture;
    CommandError error = c.fail();
    EXPECT_EQ(capture.text(), c.line) << c.name;
    EXPECT_EQ(json_of(error), c.json) << c.name;
    EXPECT_TRUE(log_buffer_snapshot().empty()) << c.name;
  }
}

TEST_F(CommandErrors, JsonFormHasExactlyKindAndMessage) {
  // Listed in the order of the enumerators, because the loop compares each one's numeric value
  // with its index: cancelled is 0 and operation_failed is 11. A new enumerator needs its own row,
  // as only the listed ones are checked.
  const std::pair<CommandErrorKind, const char*> kinds[] = {
      {CommandErrorKind::cancelled, "cancelled"},
      {CommandErrorKind::microsoft_auth_failed, "microsoft_auth_failed"},
      {CommandErrorKind::xbox_live_failed, "xbox_live_failed"},
      {CommandErrorKind::xsts_failed, "xsts_failed"},
      {CommandErrorKind::xsts_no_xbox_account, "xsts_no_xbox_account"},
      {CommandErrorKind::minecraft_auth_failed, "minecraft_auth_failed"},
      {CommandErrorKind::rate_limited, "rate_limited"},
      {CommandErrorKind::no_minecraft_profile, "no_minecraft_profile"},
      {CommandErrorKind::refresh_failed, "refresh_failed"},
      {CommandErrorKind::network, "network"},
      {CommandErrorKind::invalid_session, "invalid_session"},
      {CommandErrorKind::operation_failed, "operation_failed"},
  };
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    auto [kind, name] = kinds[i];
    EXPECT_EQ(static_cast<std::size_t>(kind), i) << name;
    // The raw strings join to {"kind":"network","message":""} for network: an empty message is
    // still written as a member.
    EXPECT_EQ(json_of(command_error(kind, "")), std::string(R"({"kind":")") + name + R"(","message":""})");
  }
  // Quotes and line breaks in a message stay inside the one member.
  EXPECT_EQ(json_of(command_error(CommandErrorKind::operation_failed, "a \"b\"\nc")),
            R"({"kind":"operation_failed","message":"a \"b\"\nc"})");
}

TEST_F(CommandErrors, ConcurrentFailureLinesNeverInterleave) {
  constexpr int kThreads = 8, kLines = 200;
  StderrCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread repeats its own letter 3000 times, so a line spliced from two threads matches
      // none of the expected ones.
      const std::string detail = "thread " + std::to_string(t) + " " + std::string(3000, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) network_error(detail);
    });
  for (auto& thread : threads) thread.join();

  // The eight complete lines that may appear. Their order is left open, since the threads run
  // freely.
  std::set<std::string> whole;
  for (int t = 0; t < kThreads; ++t)
    whole.insert("[auth] erreur réseau: thread " + std::to_string(t) + " " + std::string(3000, static_cast<char>('a' + t)));
  std::istringstream lines(capture.text());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) ASSERT_TRUE(whole.contains(line)) << "line " << count;
  // 8 threads with 200 lines each give 1600. The set check above finds torn lines, this one finds
  // lost or extra ones.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(CommandErrors, LongLinesReachAPipeWhole) {
  // A pipe takes at most its buffer per write: a 64 KiB line goes out in pieces.
  constexpr int kThreads = 6, kLines = 8;
  // With the prefix added, each line is longer than 64 KiB, so lines from several threads would
  // mix unless the writer holds the others back until its last piece is out.
  constexpr std::size_t kDetail = 64 * 1024;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string received;
  // Must run before the writers start: once the pipe is full a write blocks until someone reads,
  // and the joins below would never return. The loop ends when read gives 0, after the last write
  // end is closed.
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
  });
  // Kept to put stderr back later. Once ends[1] is copied onto descriptor 2 and closed, descriptor
  // 2 is this process's only write end.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) network_error(std::string(kDetail, static_cast<char>('a' + t)));
    });
  for (auto& thread : threads) thread.join();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // Restoring stderr above closed the last write end, which gives the reader its end of file.
  // Joining before that would wait forever. `received` is read only after this join, so it needs
  // no lock.
  reader.join();
  ::close(ends[0]);

  std::istringstream lines(received);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const std::string prefix = "[auth] erreur réseau: ";
    ASSERT_EQ(line.size(), prefix.size() + kDetail) << "line " << count;
    // Every byte after the prefix must equal the first one there, so a piece from another thread's
    // letter fails even when the length is right.
    ASSERT_EQ(line.find_first_not_of(line[prefix.size()], prefix.size()), std::string::npos) << "line " << count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// The log was emptied before the app was built, so the empty snapshot at the end covers the app's
// start as well as the call. The refused address shows up on stderr but not in the answer, and the
// opener is never asked.
TEST_F(CommandErrors, RefusedLinkAnswersInvalidSessionAndLeavesTheLogAlone) {
  HeadlessApp app;
  StderrCapture capture;
  auto reply = app.call("open_external", Json{{"url", "javascript:alert(1)"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(write_json_compact(reply.value), R"({"kind":"invalid_session","message":"La session locale est invalide."})");
  EXPECT_EQ(capture.text(), "[auth] session locale invalide: lien refusé: javascript:alert(1)\n");
  EXPECT_TRUE(log_buffer_snapshot().empty());
  EXPECT_TRUE(app.opener().opened().empty());
}
