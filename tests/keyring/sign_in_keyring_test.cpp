// The sign-in against the real Secret Service (runs under kit/with-keyring).
#include <gtest/gtest.h>

#include "kit/sign_in_world.hpp"
#include "platform/libsecret_store.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

TEST(SignInWithKeyring, TheRefreshTokenLivesInTheKeyringOnlyAndSurvivesARestart) {
  SignInWorld w(HeadlessOptions{.secrets = std::make_shared<LibsecretStore>()});
  auto reply = w.sign_in();
  ASSERT_TRUE(reply.ok) << reply.value;
  const std::string uuid = "01234567-89ab-cdef-0123-456789abcdef";

  // Read back through a store of its own, as another process would.
  LibsecretStore keyring;
  auto stored = keyring.lookup("com.orvelle.vivero", uuid);
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(*stored);
  EXPECT_TRUE(w.fake.refresh_token_valid(**stored));
  EXPECT_TRUE(files_containing(w.app->root(), **stored).empty());
  // Nor in clear anywhere in the home folder (the keyring's own file is encrypted).
  EXPECT_TRUE(files_containing(std::getenv("HOME"), **stored).empty());

  w.restart();
  auto restored = w.app->call("restore_session");
  ASSERT_TRUE(restored.ok) << restored.value;
  EXPECT_EQ(restored.value, reply.value);
  auto rotated = keyring.lookup("com.orvelle.vivero", uuid);
  ASSERT_TRUE(rotated && *rotated);
  EXPECT_NE(**rotated, **stored);

  EXPECT_EQ(w.app->call("logout").value, Json(nullptr));
  EXPECT_FALSE(keyring.lookup("com.orvelle.vivero", uuid).value());
}
