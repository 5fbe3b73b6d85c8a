#include "platform/xdg_opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "kit/temp_dir.hpp"

using namespace orvelle;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

namespace {

// A stub xdg-open first on PATH: records each argument on a line of its own, then exits
// with the status the test chose.
struct StubXdgOpen {
  TempDir dir;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  explicit StubXdgOpen(int status) {
    auto script = dir.path() / "xdg-open";
    write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (dir.path() / "args").string() +
                           "\"; done\nexit " + std::to_string(status) + "\n");
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  }
  ~StubXdgOpen() { ::setenv("PATH", old_path.c_str(), 1); }
  std::string recorded() const { return read_file(dir.path() / "args"); }
};

}  // namespace

TEST(XdgOpener, PassesTheTargetAsOneArgumentWithoutAShell) {
  StubXdgOpen stub(0);
  const std::string targets[] = {
      "https://example.org/a b?x=1&y=$(touch pwned);`id`|cat",
      "/home/joueur/Mes jeux/game",
      "http://example.org/'\"*",
  };
  std::string expected;
  for (const auto& target : targets) {
    ASSERT_TRUE(XdgOpener().open(target).has_value()) << target;
    expected += target + "\n";
  }
  EXPECT_EQ(stub.recorded(), expected);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

// A stub xdg-open first on PATH that runs `body` (a shell script).
struct ScriptedXdgOpen {
  TempDir dir;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  explicit ScriptedXdgOpen(const std::string& body) {
    auto script = dir.path() / "xdg-open";
    write_file(script, "#!/bin/sh\n" + body);
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  }
  ~ScriptedXdgOpen() { ::setenv("PATH", old_path.c_str(), 1); }
};

// What xdg-open answers without a browser: a line per browser tried, then its reason.
constexpr const char* kNoBrowser =
    "echo \"/usr/bin/xdg-open: 882: lynx: not found\" >&2\n"
    "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
    "exit 3\n";

TEST(XdgOpener, ReportsFailures) {
  {
    StubXdgOpen stub(3);
    auto opened = XdgOpener().open("https://example.org/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "xdg-open a échoué (code 3)");
  }
  {
    ScriptedXdgOpen stub(kNoBrowser);
    auto opened = XdgOpener().open("https://example.org/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "xdg-open a échoué (code 3) : xdg-open: no method available for opening 'https://example.org/'");
  }
  {
    StubXdgOpen stub(0);
    auto opened = XdgOpener().open("--help");
    ASSERT_FALSE(opened);
    EXPECT_EQ(stub.recorded(), "");
  }
  {
    TempDir empty;
    std::string old = std::getenv("PATH");
    ::setenv("PATH", empty.path().c_str(), 1);
    auto opened = XdgOpener().open("https://example.org/");
    ::setenv("PATH", old.c_str(), 1);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "xdg-open: No such file or directory");
  }
}

TEST(XdgOpener, AHandlerThatKeepsRunningCountsAsOpened) {
  // Outside the big desktops xdg-open runs the browser itself and returns when it closes.
  TempDir dir;
  auto pid_file = dir.path() / "pid";
  auto script = dir.path() / "xdg-open";
  write_file(script, "#!/bin/sh\necho $$ > \"" + pid_file.string() + ".tmp\"\nmv \"" + pid_file.string() + ".tmp\" \"" +
                         pid_file.string() + "\"\nexec sleep 600\n");
  ::chmod(script.c_str(), 0755);
  std::string old = std::getenv("PATH");
  ::setenv("PATH", (dir.path().string() + ":" + old).c_str(), 1);
  auto opened = XdgOpener(std::chrono::milliseconds(200)).open("https://example.org/");
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_TRUE(opened.has_value()) << opened.error();
  // The browser stand-in is still running: end it.
  for (int i = 0; i < 600 && !std::filesystem::exists(pid_file); ++i) ::usleep(50000);
  ASSERT_TRUE(std::filesystem::exists(pid_file));
  ::kill(std::stoi(read_file(pid_file)), SIGTERM);
}

// Loaded, xdg-open may still be trying browsers when the bound passes: its failure still
// arrives, with its reason, instead of passing for an opened browser.
TEST(XdgOpener, AFailureAfterTheBoundArrivesLate) {
  ScriptedXdgOpen stub(std::string("sleep 1\n") + kNoBrowser);
  auto opened = XdgOpener(std::chrono::milliseconds(100)).open("https://example.org/a");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->get(), std::nullopt);
  std::optional<std::string> failure;
  for (int i = 0; i < 600 && !(failure = opened->get()); ++i) ::usleep(50000);
  EXPECT_EQ(failure, "xdg-open a échoué (code 3) : xdg-open: no method available for opening 'https://example.org/a'");
}

TEST(XdgOpener, AHandlerThatEndsWellAfterTheBoundLeavesNoFailure) {
  TempDir marks;
  auto done = marks.path() / "done";
  ScriptedXdgOpen stub("sleep 1\necho 'a browser says something' >&2\ntouch '" + done.string() + "'\n");
  auto opened = XdgOpener(std::chrono::milliseconds(100)).open("https://example.org/");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  for (int i = 0; i < 600 && !std::filesystem::exists(done); ++i) ::usleep(50000);
  ::usleep(300000);
  EXPECT_EQ(opened->get(), std::nullopt);
}
