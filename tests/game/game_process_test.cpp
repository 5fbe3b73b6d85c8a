// The child process and its output pumps, with a shell standing in for Java.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/launcher_log.hpp"
#include "game/game_process.hpp"
#include "kit/fake_mojang.hpp"
#include "kit/game_stand_in.hpp"
#include "kit/stderr_capture.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;

namespace {

// The log buffer outlives a single test, so callers empty it with clear_log_buffer first. Entries
// from the launcher itself are filtered out by their source, and the buffer's order is kept, which
// lets callers index the result by line.
std::vector<std::string> game_lines() {
  std::vector<std::string> lines;
  for (const auto& entry : log_buffer_snapshot())
    if (entry.source == "jeu") lines.push_back(entry.text);
  return lines;
}

// Runs a shell script to its end in place of the game. A failed start is recorded as a test
// failure and gives back a default GameEnd, so the caller goes on instead of reading an absent
// pid.
GameEnd run_to_end(const std::filesystem::path& game, const std::string& script) {
  auto started = start_game(game, "/bin/sh", {"-c", script});
  EXPECT_TRUE(started) << (started ? "" : started.error().message);
  if (!started) return {};
  auto end = wait_for_game(started->pid);
  // The exit of the process does not mean its output has been read: bytes can still sit in the
  // pipes. Without this second wait, the assertions on the buffer and on launcher.log would race
  // with the pumps.
  wait_for_pumps(*started, 10s);
  return end;
}

}  // namespace

TEST(GameProcess, RunsInTheInstanceWithNothingInheritedButItsStreams) {
  TempDir game;
  clear_log_buffer();
  // A descriptor the launcher holds open without close-on-exec must not reach the game.
  int leaked = ::open("/dev/null", O_RDONLY);
  // 0, 1 and 2 belong to the standard streams, so a number from 3 up is one that would show as an
  // extra entry in the child's listing.
  ASSERT_GE(leaked, 3);
  // The script doubles as the probe. tr joins the sorted descriptor numbers into one line, and cat
  // returns at once only if standard input is already at its end; if it were left open, the script
  // would hang before printing "stdin-closed".
  auto end = run_to_end(game.path(), "pwd; ls /proc/self/fd | sort -n | tr '\\n' ' '; echo; cat; echo stdin-closed");
  ::close(leaked);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_FALSE(end.crashed);
  auto lines = game_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (game.path() / "instance").string());
  EXPECT_EQ(lines[1], "0 1 2 3 ");  // 3 is the folder ls itself is reading
  EXPECT_EQ(lines[2], "stdin-closed");
  // Nothing in the test creates this folder, so its presence shows that starting the game prepares
  // the instance.
  EXPECT_TRUE(std::filesystem::is_directory(game.path() / "instance" / "quickPlay"));
  EXPECT_EQ(read_file(game.path() / "logs" / "launcher.log"), lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
}

TEST(GameProcess, LinesAreMaskedAndCutInBothPlaces) {
  TempDir game;
  clear_log_buffer();
  // Registered before the start, because the masking has to know the value by the time the first
  // line comes through.
  register_log_secret("eyJhbGciOiJIUzI1NiJ9.secret-access-token");
  // Left in place to show that a launch starts its log file afresh: the last assertion looks for
  // this text and must not find it.
  write_file(game.path() / "logs" / "launcher.log", "previous launch\n");
  // Five lines, one for each case: a secret, a CRLF ending, 3000 digits, the error stream, and a
  // last piece without a line feed. Exit code 3 then has to count as a crash.
  auto end = run_to_end(game.path(),
                        "echo 'token=eyJhbGciOiJIUzI1NiJ9.secret-access-token'; printf 'crlf\\r\\n';"
                        "printf '%03000d\\n' 0; echo 'to stderr' >&2; printf 'no final line feed'; exit 3");
  EXPECT_EQ(end.exit_code, 3);
  EXPECT_TRUE(end.crashed);
  auto lines = game_lines();
  ASSERT_EQ(lines.size(), 5u);
  // 3000 zeros come out as the first 2000 followed by a space and an ellipsis.
  std::string cut = std::string(2000, '0') + " …";
  std::string file = read_file(game.path() / "logs" / "launcher.log");
  // Each line is looked up rather than compared by position, since the line on stderr may land
  // anywhere among those of stdout.
  for (const auto& expected : {std::string("token=••••"), std::string("crlf"), cut, std::string("to stderr"),
                               std::string("no final line feed")}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    // The line feed belongs to the search: the file ends its lines with a bare "\n", both for the
    // CRLF line and for the one that came without an ending.
    EXPECT_NE(file.find(expected + "\n"), std::string::npos) << expected;
  }
  EXPECT_EQ(file.find("secret-access-token"), std::string::npos);
  EXPECT_EQ(file.find("previous launch"), std::string::npos);
}

TEST(GameProcess, EndingsAndTheirLines) {
  TempDir game;
  // The shell sends SIGKILL to itself. A process ended by a signal has no exit code, hence
  // nullopt, and the sentence shown then leaves out the "(code …)" part.
  auto killed = run_to_end(game.path(), "kill -9 $$");
  EXPECT_EQ(killed.exit_code, std::nullopt);
  EXPECT_TRUE(killed.crashed);
  EXPECT_EQ(game_end_line(killed), "Minecraft s'est arrêté anormalement.");
  EXPECT_EQ(game_end_line(GameEnd{0, false}), "Minecraft s'est fermé normalement.");
  EXPECT_EQ(game_end_line(GameEnd{1, true}), "Minecraft s'est arrêté anormalement (code 1).");
  EXPECT_EQ(wait_for_game(999999).exit_code, std::nullopt);  // not our child: the wait fails
}

TEST(GameProcess, AJavaThatCannotRunFailsTheStart) {
  TempDir game;
  clear_log_buffer();
  // Has to exist before start_game, as the failure is written to stderr during that call.
  StderrCapture stderr_text;
  auto started = start_game(game.path(), game.path() / "no-java", {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), command_error(CommandErrorKind::operation_failed, "Minecraft n'a pas pu démarrer."));
  // The player gets a general sentence in the returned error, while the log keeps the system's
  // reason: error 2 is ENOENT, the path that does not exist.
  EXPECT_EQ(log_buffer_snapshot().back().text, "Erreur : lancement de Java : No such file or directory (os error 2)");
  EXPECT_NE(stderr_text.text().find("[jeu] lancement de Java : "), std::string::npos);
}

TEST(GameProcess, TheStandInRuns) {
  TempDir game;
  clear_log_buffer();
  auto started = start_game(game.path(), FakeMojang::system_java(),
                            {"-Xmx64M", "-Dorvelle.servers=main=10.0.0.5", "-cp", game_stand_in_jar().string(),
                             std::string(kStandInMainClass), "--username", "Alice"});
  ASSERT_TRUE(started) << started.error().message;
  auto end = wait_for_game(started->pid);
  wait_for_pumps(*started, 10s);
  EXPECT_EQ(end.exit_code, 0);
  auto lines = game_lines();
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("stand-in: arg=--username"));
  EXPECT_TRUE(has("stand-in: arg=Alice"));
  EXPECT_TRUE(has("stand-in: jvm=-Xmx64M"));
  EXPECT_TRUE(has("stand-in: property orvelle.servers=main=10.0.0.5"));
  EXPECT_TRUE(has("stand-in: cwd=" + (game.path() / "instance").string()));
  EXPECT_TRUE(has("stand-in: a line on stderr"));
}

TEST(GameProcess, OutputOfAnEndedGameNeverReachesTheNextLaunchsLog) {
  TempDir game;
  clear_log_buffer();
  std::filesystem::path release = game.path() / "release";
  // The fifo lets the test choose the moment of the late write, with no sleep to tune.
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  // The game leaves a process holding its output, which writes once released.
  auto first = start_game(game.path(), "/bin/sh",
                          {"-c", "(read go < '" + release.string() + "'; echo late-line) & printf '%05000d\\n' 0"});
  ASSERT_TRUE(first) << first.error().message;
  // The shell exits while its background subshell is still blocked opening the fifo, so the game
  // has ended but its output pipe remains open.
  EXPECT_EQ(wait_for_game(first->pid).exit_code, 0);
  wait_for_pumps(*first, 200ms);  // the lingering process keeps the pumps running

  // The second launch takes over launcher.log in the same game folder while the first launch's
  // pumps are still alive.
  run_to_end(game.path(), "echo second-launch");
  // Opening a fifo for writing blocks until a reader has it open. The subshell is that reader, and
  // the "go" line then ends its read and lets it echo.
  int writer = ::open(release.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "go\n", 3), 3);
  ::close(writer);
  wait_for_pumps(*first, 10s);

  // The late line still reaches the buffer, which proves that the pumps read it; its absence from
  // the file is therefore a decision, not a line lost on the way.
  auto lines = game_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "late-line"), lines.end());
  EXPECT_EQ(read_file(game.path() / "logs" / "launcher.log"), "second-launch\n");
}
