// Runs under kit/with-keyring: a private D-Bus session with an unlocked gnome-keyring.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdlib>

#include "platform/libsecret_store.hpp"

using namespace orvelle;
using namespace std::chrono_literals;

namespace {

// GDBus hands each filter ownership of the message, so dropping one means unreferencing it and
// returning null. Outgoing messages, replies and signals pass through, which the connection still
// needs for its own calls to the bus.
GDBusMessage* drop_method_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

// A Secret Service on a private session bus that takes every call and never answers, as a
// keyring stuck behind a prompt nobody sees.
class SilentSecretService {
 public:
  SilentSecretService() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
    g_test_dbus_up(bus_);
    // The bus must be up before its address is read. Both flags are needed: the first
    // authenticates as a client, the second introduces the connection to the message bus, without
    // which it could not own a name.
    connection_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Installed before the name is requested, so that no call can reach this connection under that
    // name and get an answer from GDBus. The reply to RequestName is a method return, not a method
    // call, and comes through.
    g_dbus_connection_add_filter(connection_, drop_method_calls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }
  ~SilentSecretService() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    // Stopped without waiting for libsecret's own connection, which lives until the process ends.
    g_test_dbus_stop(bus_);
    g_object_unref(bus_);
  }

 private:
  GTestDBus* bus_;
  GDBusConnection* connection_ = nullptr;
};

}  // namespace

TEST(LibsecretStore, StoresReplacesFindsAndRemovesByServiceAndAccount) {
  LibsecretStore store;
  const std::string service = "com.orvelle.vivero";

  // The result has two levels: the outer one says whether the keyring answered, the inner one
  // whether it holds a secret. An absent item is an answer, not an error.
  auto missing = store.lookup(service, "01234567-89ab");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(*missing);

  ASSERT_TRUE(store.store(service, "01234567-89ab", "first-secret"));
  // The same service and account as the line above, so this must overwrite. The next two stores
  // each change one of the two attributes and must leave this item alone.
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
  // Removing what is not there counts as success.
  EXPECT_TRUE(store.remove(service, "never-stored"));
}

TEST(LibsecretStore, WithoutASessionBusEveryCallFailsAtOnce) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  LibsecretStore store;
  EXPECT_FALSE(store.store("com.orvelle.vivero", "ab", "secret"));
  EXPECT_FALSE(store.lookup("com.orvelle.vivero", "ab"));
}

TEST(LibsecretStore, CallsThatMayPromptWaitLongerThanTheOthers) {
  // Declared before the store, so its bus is running when the first call goes out and is stopped
  // only after the store is destroyed.
  SilentSecretService keyring;
  // Two distinct limits, so the number in each message tells which one applied: storing and
  // looking up run into the 3 s limit, removing into the 1 s one.
  LibsecretStore store(1s, 3s);
  auto stored = store.store("com.orvelle.vivero", "ab", "secret");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "le trousseau ne répond pas (plus de 3 s)");
  auto found = store.lookup("com.orvelle.vivero", "ab");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "le trousseau ne répond pas (plus de 3 s)");
  auto removed = store.remove("com.orvelle.vivero", "ab");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "le trousseau ne répond pas (plus de 1 s)");
}
