/*
 * Checks that the remembered program and arguments match this process, and that a restart passes
 * arguments on unchanged or returns a message on failure.
 */
#include "platform/restart.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvelle;

TEST(Restart, CapturesThisExecutableAndItsArguments) {
  std::string a0 = "orvelle", a1 = "orvelle://x";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  remember_restart_target(2, argv);
  EXPECT_EQ(restart_target().executable, std::filesystem::canonical("/proc/self/exe"));
  EXPECT_EQ(restart_target().arguments, (std::vector<std::string>{"orvelle", "orvelle://x"}));
}

TEST(Restart, ReplacesTheProcessWithTheSameArgumentsOrSaysWhy) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each argument reaches the new program whole: no shell splits or expands them.
    exec_restart({"/bin/sh", {"sh", "-c", "[ \"$1\" = 'a b;$(x)' ] && exit 7", "sh", "a b;$(x)"}});
    // Reached only if the exec failed; leaving with 1 rather than 7 fails the parent's check and
    // keeps the child out of the remaining tests.
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);

  // Can run in the test process itself, since a failed exec returns.
  EXPECT_EQ(exec_restart({"/nonexistent/orvelle", {"orvelle"}}),
            "redémarrage impossible (/nonexistent/orvelle) : No such file or directory");
}
