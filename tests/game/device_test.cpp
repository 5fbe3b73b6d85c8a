// The device key files, the device name, and the registration and certificate requests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/launcher_log.hpp"
#include "game/device.hpp"
#include "kit/fake_game_services.hpp"
#include "kit/file_faults.hpp"
#include "kit/temp_dir.hpp"
#include "kit/headless_app.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

// The length is given because the text holds a NUL byte: built from the pointer alone, the view
// would stop after 4 bytes.
constexpr std::string_view kPkcs8Prefix("\x30\x2E\x02\x01\x00\x30\x05\x06\x03\x2B\x65\x70\x04\x22\x04\x20", 16);
constexpr const char* kToken = "minecraft-access-token-0123456789";

// The members are built in this order: the services and the app both need the world, which is
// therefore destroyed last. The environment is exported once all three exist.
struct DeviceWorld {
  DeviceWorld() { world.export_environment(); }
  FakeWorld world;
  FakeGameServices services{world};
  HeadlessApp app{test_auth_config(world.base_url())};
  std::filesystem::path key_file() const { return app.config_dir() / "device.pk8"; }
  std::filesystem::path meta_file() const { return app.config_dir() / "device.json"; }
};

}  // namespace

TEST(DeviceIdentity, FirstUseWritesBothFilesInTheirExactForm) {
  HeadlessApp app;
  auto identity = load_or_create_device_identity(app.context().folders);
  ASSERT_TRUE(identity);
  auto key_file = app.config_dir() / "device.pk8";
  EXPECT_EQ(identity->key_file, key_file);
  std::string der = read_file(key_file);
  // 16 bytes of prefix, then the 32 bytes of the private key.
  ASSERT_EQ(der.size(), 48u);
  EXPECT_EQ(der.substr(0, 16), kPkcs8Prefix);
  EXPECT_EQ(mode_of(key_file), 0600u);
  EXPECT_EQ(identity->key_id.size(), 16u);
  EXPECT_EQ(identity->key_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Base64 of 32 bytes: eleven groups of four characters, padding included.
  EXPECT_EQ(identity->public_key.size(), 44u);
  // The public key is worked out again from the private bytes after the prefix, which ties the
  // returned identity to the key on disk.
  EXPECT_EQ(base64_encode(*ed25519_public_from_private(der.substr(16))), identity->public_key);
  EXPECT_EQ(read_file(app.config_dir() / "device.json"),
            "{\n  \"key_id\": \"" + identity->key_id + "\",\n  \"public_key\": \"" + identity->public_key + "\"\n}");
}

TEST(DeviceIdentity, IsReusedWithoutRewritingAnything) {
  HeadlessApp app;
  auto first = load_or_create_device_identity(app.context().folders);
  ASSERT_TRUE(first);
  auto key_file = app.config_dir() / "device.pk8";
  auto written = std::filesystem::last_write_time(key_file);
  auto meta_extra = read_file(app.config_dir() / "device.json");
  // Other keys of device.json are ignored.
  Json meta = Json::parse(meta_extra);
  // The file is rewritten with one more key and in compact form, so the reuse below can't depend
  // on its exact text.
  meta["note"] = "ajouté à la main";
  write_file(app.config_dir() / "device.json", meta.dump());
  auto second = load_or_create_device_identity(app.context().folders);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->key_id, first->key_id);
  EXPECT_EQ(second->public_key, first->public_key);
  // An unchanged time shows that the key file wasn't written again.
  EXPECT_EQ(std::filesystem::last_write_time(key_file), written);
}

TEST(DeviceIdentity, AReusedKeyReadableByOthersIsNarrowedTo0600) {
  // 0700 gives others nothing, yet it is brought to 0600 too: the rule is the exact mode, not just
  // no access for others.
  for (unsigned loose : {0644u, 0640u, 0604u, 0700u}) {
    HeadlessApp app;
    auto first = load_or_create_device_identity(app.context().folders);
    ASSERT_TRUE(first);
    auto key_file = app.config_dir() / "device.pk8";
    ASSERT_EQ(::chmod(key_file.c_str(), loose), 0);
    // Whatever the first creation logged is cleared, because the count below must cover the reuse
    // alone.
    clear_log_buffer();
    auto reused = load_or_create_device_identity(app.context().folders);
    ASSERT_TRUE(reused) << std::oct << loose;
    EXPECT_EQ(reused->key_id, first->key_id) << std::oct << loose;
    EXPECT_EQ(mode_of(key_file), 0600u) << std::oct << loose;
    auto log = log_buffer_snapshot();
    ASSERT_EQ(log.size(), 1u) << std::oct << loose;
    EXPECT_NE(log[0].text.find("0600"), std::string::npos) << log[0].text;
  }
}

// A half that survives isn't kept: whichever file is lost or wrong, a new pair is made, so even
// with only device.json deleted the public key changes.
TEST(DeviceIdentity, DamagedOrMismatchedFilesAreReplacedByANewPair) {
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path& config)> damage;
  } rows[] = {
      {"device.json deleted", [](const auto& c) { std::filesystem::remove(c / "device.json"); }},
      {"device.pk8 deleted", [](const auto& c) { std::filesystem::remove(c / "device.pk8"); }},
      {"device.json not JSON", [](const auto& c) { write_file(c / "device.json", "{\"key_id\": \"ab"); }},
      {"device.json without public_key", [](const auto& c) { write_file(c / "device.json", R"({"key_id":"0011223344556677"})"); }},
      {"device.pk8 cut short", [](const auto& c) { write_file(c / "device.pk8", read_file(c / "device.pk8").substr(0, 30)); }},
      {"device.pk8 of another key",
       [](const auto& c) { write_file(c / "device.pk8", *ed25519_private_to_pkcs8(ed25519_generate().private_key)); }},
  };
  for (const auto& row : rows) {
    HeadlessApp app;
    auto first = load_or_create_device_identity(app.context().folders);
    ASSERT_TRUE(first);
    row.damage(app.config_dir());
    auto next = load_or_create_device_identity(app.context().folders);
    ASSERT_TRUE(next) << row.name;
    EXPECT_NE(next->public_key, first->public_key) << row.name;
    auto der = read_file(app.config_dir() / "device.pk8");
    // The key on disk must give the public key that was returned, or the next start would find a
    // pair that doesn't match.
    EXPECT_EQ(base64_encode(*ed25519_public_from_private(std::string_view(der).substr(16))), next->public_key) << row.name;
    EXPECT_EQ(mode_of(app.config_dir() / "device.pk8"), 0600u) << row.name;
    // Reading once more shows that the new pair is accepted as it stands and not replaced at each
    // start.
    auto reread = load_or_create_device_identity(app.context().folders);
    EXPECT_EQ(reread->key_id, next->key_id) << row.name;
  }
}

TEST(DeviceIdentity, AKeyLeftBehindByAKilledWriteGoesWithTheNextKey) {
  HeadlessApp app;
  std::filesystem::create_directories(app.config_dir());
  // Temporaries of writers that are gone: creating the key pair must clear them, while that of a
  // writer still at work keeps its text.
  auto key = killed_writer_temporary(app.config_dir() / "device.pk8", "clé privée d'un écrivain tué");
  auto json = killed_writer_temporary(app.config_dir() / "device.json", "{}");
  LiveWriter live(app.config_dir() / "device.pk8", "en cours d'écriture");
  ASSERT_TRUE(load_or_create_device_identity(app.context().folders));
  EXPECT_FALSE(std::filesystem::exists(key));
  EXPECT_FALSE(std::filesystem::exists(json));
  EXPECT_EQ(read_file(live.temporary()), "en cours d'écriture");
}

TEST(DeviceIdentity, UnwritableFolderGivesNoIdentityAndAnErrorLine) {
  HeadlessApp app;
  std::filesystem::create_directories(app.config_dir().parent_path());
  // A file in the folder's place makes the write fail for root as well, which permission bits
  // alone wouldn't do.
  write_file(app.config_dir(), "a file where the folder should be");
  clear_log_buffer();
  StderrCapture stderr_text;
  EXPECT_FALSE(load_or_create_device_identity(app.context().folders));
  auto log = log_buffer_snapshot();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].text.starts_with("Erreur : ")) << log[0].text;
  EXPECT_NE(stderr_text.text().find("[jeu] "), std::string::npos);
}

// COMPUTERNAME comes first, then USER, then USERNAME. A variable set to an empty text still counts
// and gives a bare suffix, but one that isn't UTF-8 is passed over.
TEST(DeviceName, FirstSetVariableThenTheSuffix) {
  struct Row {
    const char* computer;
    const char* user;
    const char* username;
    const char* expected;
  } rows[] = {
      {nullptr, "alice", "bob", "alice (Linux)"},
      {"poste-1", "alice", nullptr, "poste-1 (Linux)"},
      {nullptr, nullptr, "bob", "bob (Linux)"},
      {nullptr, "", "bob", " (Linux)"},
      {nullptr, "\xFF\xFE", "bob", "bob (Linux)"},
      {nullptr, nullptr, nullptr, "Appareil (Linux)"},
  };
  for (const auto& row : rows) {
    // A null pointer removes the variable, which isn't the same as setting it to an empty text:
    // the fourth row needs that difference.
    auto set = [](const char* name, const char* value) {
      if (value) ::setenv(name, value, 1);
      else ::unsetenv(name);
    };
    set("COMPUTERNAME", row.computer);
    set("USER", row.user);
    set("USERNAME", row.username);
    EXPECT_EQ(device_name(), row.expected);
  }
}

TEST(DeviceStep, RegistersThenGetsACertificateEveryLaunch) {
  DeviceWorld w;
  ::setenv("USER", "alice", 1);
  ::unsetenv("COMPUTERNAME");
  auto first = device_step(w.app.context(), kToken);
  ASSERT_TRUE(first.identity);
  ASSERT_TRUE(first.cert);
  // The second launch finds the key of the first, so the service sees two registrations of one
  // device.
  auto second = device_step(w.app.context(), kToken);
  ASSERT_TRUE(second.cert);
  auto registered = w.services.registrations();
  ASSERT_EQ(registered.size(), 2u);
  for (const auto& device : registered) {
    EXPECT_EQ(device.key_id, first.identity->key_id);
    EXPECT_EQ(device.public_key, first.identity->public_key);
    EXPECT_EQ(device.name, "alice (Linux)");
  }
  // The last certificate issued is the one returned: the second launch asked for its own instead
  // of reusing the first.
  EXPECT_EQ(w.services.issued_certificates().back(), *second.cert);
  auto request = w.world.last_request_to("/devices/" + first.identity->key_id + "/cert");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_TRUE(request->body.empty());
  auto registration = w.world.last_request_to("/devices");
  EXPECT_EQ(Json::parse(registration->body).begin().key(), "keyId");
}

TEST(DeviceStep, RefusedRegistrationStillAsksForTheCertificate) {
  DeviceWorld w;
  ASSERT_TRUE(device_step(w.app.context(), kToken).cert);  // registered once
  // Scripted only after a first full step, so that the service already knows the device and can
  // certify it although this registration is refused.
  w.world.script("POST", "/devices", Scripted{.status = 409, .body = R"({"error":"déjà connu"})"});
  StderrCapture stderr_text;
  auto result = device_step(w.app.context(), kToken);
  EXPECT_TRUE(result.cert);
  // The newline right after the bracket shows that the answer's own error text isn't added to the
  // line.
  EXPECT_NE(stderr_text.text().find("[device] enregistrement refusé par l'API (409 Conflict)\n"), std::string::npos);
}

TEST(DeviceStep, CertificateProblemsLeaveNoCertificate) {
  struct Row {
    const char* name;
    Scripted script;
  } rows[] = {
      {"no exp", Scripted{.status = 200, .body = R"({"cert":"abc"})"}},
      {"exp not an integer", Scripted{.status = 200, .body = R"({"cert":"abc","exp":"demain"})"}},
      {"not JSON", Scripted{.status = 200, .body = "cert"}},
      {"status 500", Scripted{.status = 500, .body = R"({"cert":"abc","exp":1})"}},
      {"cut", Scripted{.cut_connection = true}},
  };
  // The status 500 row has a well-formed body, so the status alone must refuse it; the three rows
  // before it have a good status and no usable cert and exp. The identity doesn't depend on the
  // certificate and stays in each case.
  for (const auto& row : rows) {
    DeviceWorld w;
    w.world.script("POST", "/devices/{keyId}/cert", row.script);
    auto result = device_step(w.app.context(), kToken);
    EXPECT_TRUE(result.identity) << row.name;
    EXPECT_FALSE(result.cert) << row.name;
  }
}

TEST(DeviceStep, UnreachableApiIsOnlyADiagnostic) {
  // Nothing listens on this loopback port, so the connection fails without any outside network.
  HeadlessApp app(test_auth_config("https://127.0.0.1:" + std::to_string(closed_loopback_port())));
  StderrCapture stderr_text;
  auto result = device_step(app.context(), kToken);
  EXPECT_TRUE(result.identity);
  EXPECT_FALSE(result.cert);
  EXPECT_NE(stderr_text.text().find("[device] API injoignable pour l'enregistrement de l'appareil : "), std::string::npos);
}
