/*
 * Checks that session state reports a missing session both as an error and on stderr, and that its
 * age follows the latest token.
 */
#include "core/session.hpp"

#include <gtest/gtest.h>

using namespace orvelle;
using namespace std::chrono_literals;

TEST(Session, RequireSessionBeforeSignIn) {
  SessionState session;
  testing::internal::CaptureStderr();
  auto token = session.require_session();
  // Captured before the ASSERT, which returns on failure and would leave stderr redirected.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), (CommandError{CommandErrorKind::invalid_session, "La session locale est invalide."}));
  EXPECT_EQ(err, "[auth] session locale invalide: aucune session Minecraft en mémoire\n");
}

TEST(Session, KeepsTheLastTokenAndItsInstant) {
  auto now = std::chrono::steady_clock::time_point{} + 1000s;
  SessionState session([&] { return now; });
  session.set_session("first");
  now += 10s;
  session.set_session("second");
  // Age counts from the second set_session: 43200 s, where the first token's instant would give
  // 43210 s.
  now += 43200s;
  EXPECT_EQ(session.session_token(), "second");
  auto age = session.session_age();
  EXPECT_TRUE(age.held);
  EXPECT_EQ(age.elapsed, 43200s);
  session.clear_session();
  EXPECT_EQ(session.session_token(), std::nullopt);
  EXPECT_FALSE(session.session_age().held);
}
