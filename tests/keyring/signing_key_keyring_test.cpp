// The modpack signing key against the real Secret Service (runs under kit/with-keyring).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "kit/fake_admin.hpp"
#include "kit/headless_app.hpp"
#include "platform/libsecret_store.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

// The tests read and plant the item directly under this pair, so it has to match the one the
// application uses for its signing key.
constexpr const char* kService = "com.orvelle.vivero";
constexpr const char* kAccount = "manifest-signing-key";

// Locks every collection, as a screen lock or a fresh session would leave the keyring.
void lock_keyring() {
  GError* error = nullptr;
  // The flag makes the service load its collections now. Without it the list fetched below could
  // be null and nothing would be locked.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  // A fatal assertion in a helper returns from the helper only; the calling test goes on.
  ASSERT_TRUE(service != nullptr) << (error != nullptr ? error->message : "");
  GList* collections = secret_service_get_collections(service);
  GList* locked = nullptr;
  secret_service_lock_sync(service, collections, nullptr, &locked, &error);
  EXPECT_EQ(error, nullptr) << error->message;
  // At least one collection must really have been locked, or the test that relies on this would
  // prove nothing.
  EXPECT_NE(locked, nullptr);
  g_list_free_full(locked, g_object_unref);
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);
}

}  // namespace

TEST(SigningKeyWithKeyring, TheKeyLivesOnlyInTheSecretServiceAndSignsPublications) {
  FakeWorld world;
  world.export_environment();
  FakeAdmin admin(world);
  TempDir root;
  // Both launchers below are built from these options and the same root, so the second one starts
  // from what the first left in the folder and the keyring.
  HeadlessOptions options{.secrets = std::make_shared<LibsecretStore>()};
  auto app = std::make_unique<HeadlessApp>(test_auth_config(world.base_url()), root.path(), options);
  app->context().session.set_session("mc-staff-token-0123456789abcdef");

  EXPECT_EQ(app->call("admin_signing_status").value, (Json{{"publicKey", nullptr}}));
  auto made = app->call("admin_signing_generate");
  ASSERT_TRUE(made.ok) << made.value;
  std::string public_key = made.value["publicKey"];

  LibsecretStore keyring;
  auto stored = keyring.lookup(kService, kAccount);
  ASSERT_TRUE(stored && *stored);
  // The keyring holds the 32-byte private seed in base64. Deriving the public key from it again
  // shows that the stored seed and the key shown to the user belong together.
  auto seed = base64_decode(**stored);
  ASSERT_TRUE(seed && seed->size() == 32);
  EXPECT_EQ(base64_encode(ed25519_public_from_private(*seed).value()), public_key);
  EXPECT_TRUE(files_containing(root.path(), **stored).empty());
  EXPECT_TRUE(files_containing(std::getenv("HOME"), **stored).empty());

  // A restarted launcher finds the same key, and the service accepts what it signs.
  app = std::make_unique<HeadlessApp>(test_auth_config(world.base_url()), root.path(), options);
  app->context().session.set_session("mc-staff-token-0123456789abcdef");
  EXPECT_EQ(app->call("admin_signing_status").value, made.value);
  // From here on the fake service demands signatures, so the publication below passes only if the
  // restarted launcher signs with the stored key.
  admin.set_signing_public_key(public_key);
  ASSERT_TRUE(app->call("admin_get_modpack").ok);  // the draft shown, as the page opens
  auto published = app->call("admin_publish", {{"beta", true}, {"bump", "patch"}});
  EXPECT_TRUE(published.ok) << published.value;
  EXPECT_TRUE(admin.published_envelope("beta"));
  EXPECT_EQ(app->call("admin_signing_generate").value.value("message", ""), "Une clé de signature existe déjà.");
}

TEST(SigningKeyWithKeyring, AKeyInALockedKeyringIsNeverReplaced) {
  LibsecretStore keyring;
  const std::string seed = base64_encode(ed25519_generate().private_key);
  ASSERT_TRUE(keyring.store(kService, kAccount, seed));
  lock_keyring();
  // Presence can be told while the keyring is locked, without reading the secret. The refusal
  // below depends on that difference.
  EXPECT_TRUE(keyring.contains(kService, kAccount).value_or(false));

  TempDir root;
  HeadlessApp app(test_auth_config(), root.path(), HeadlessOptions{.secrets = std::make_shared<LibsecretStore>()});
  // A key that cannot be read shows as no key in the status. Generating must still notice the item
  // and refuse, since a new key would overwrite the one in the locked keyring.
  EXPECT_EQ(app.call("admin_signing_status").value, (Json{{"publicKey", nullptr}}));
  auto refused = app.call("admin_signing_generate");
  EXPECT_EQ(refused.value, (Json{{"kind", "operation_failed"}, {"message", "Trousseau du système inaccessible."}}));
  auto items = keyring.contains(kService, kAccount);
  EXPECT_TRUE(items.value_or(false));
}

TEST(SigningKeyWithKeyring, ContainsTellsAbsentFromPresent) {
  LibsecretStore keyring;
  // The result is compared whole, not unwrapped: a keyring error equals neither true nor false, so
  // a failed call cannot pass for an absent item.
  EXPECT_EQ(keyring.contains(kService, "absent"), false);
  ASSERT_TRUE(keyring.store(kService, "present", "x"));
  EXPECT_EQ(keyring.contains(kService, "present"), true);
  EXPECT_EQ(keyring.contains("another.service", "present"), false);
}
