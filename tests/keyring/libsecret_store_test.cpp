// Runs under kit/with-keyring: a private D-Bus session with an unlocked gnome-keyring.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/libsecret_store.hpp"

using namespace orvelle;

TEST(LibsecretStore, StoresReplacesFindsAndRemovesByServiceAndAccount) {
  LibsecretStore store;
  const std::string service = "com.orvelle.vivero";

  auto missing = store.lookup(service, "01234567-89ab");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(*missing);

  ASSERT_TRUE(store.store(service, "01234567-89ab", "first-secret"));
  ASSERT_TRUE(store.store(service, "01234567-89ab", "second-secret"));
  ASSERT_TRUE(store.store(service, "manifest-signing-key", "signing-secret"));
  ASSERT_TRUE(store.store("another.service", "01234567-89ab", "foreign-secret"));

  EXPECT_EQ(store.lookup(service, "01234567-89ab").value(), "second-secret");
  EXPECT_EQ(store.lookup(service, "manifest-signing-key").value(), "signing-secret");
  EXPECT_EQ(store.lookup("another.service", "01234567-89ab").value(), "foreign-secret");
  // Attributes match whole values: no prefix lookup.
  EXPECT_FALSE(store.lookup(service, "01234567").value());

  ASSERT_TRUE(store.remove(service, "01234567-89ab"));
  EXPECT_FALSE(store.lookup(service, "01234567-89ab").value());
  EXPECT_EQ(store.lookup(service, "manifest-signing-key").value(), "signing-secret");
  EXPECT_TRUE(store.remove(service, "never-stored"));
}

TEST(LibsecretStore, WithoutASessionBusEveryCallFailsAtOnce) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  LibsecretStore store;
  EXPECT_FALSE(store.store("com.orvelle.vivero", "ab", "secret"));
  EXPECT_FALSE(store.lookup("com.orvelle.vivero", "ab"));
}
