// The signing key in the secret store and the publication signed with it, checked by the
// fake service and then by the launcher's own modpack verification.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "admin/publishing.hpp"
#include "admin/signing_key.hpp"
#include "admin_world.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_record.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/temp_dir.hpp"
#include "modpack/modpack.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

// The two texts under which the key is filed in the secret store. They are passed to store() in
// this order, and the pair is the key of the map that items() returns.
const std::pair<std::string, std::string> kKeyItem{"com.orvelle.vivero", "manifest-signing-key"};

// The staff routes hand each publication to the modpack route, as in the demo world, and the
// administration page has been opened: the launcher showed the draft.
struct PublishWorld : AdminWorld {
  // The callback captures this, so the world must stay where it was built. It runs at publication
  // time, when the modpack member already exists, and copies the envelope to the beta or the
  // release channel.
  PublishWorld() {
    admin.on_published([this](const std::string& channel, const std::string& envelope) {
      modpack.set_body(channel == "beta", envelope);
    });
    // Publishing compares the prepared modpack with the draft last shown. Without this call,
    // admin_publish would be refused before it sent a request.
    EXPECT_TRUE(app->call("admin_get_modpack").ok);
  }

  // Makes the launcher's key and returns the reply with its publicKey. The service does not learn
  // of it here; a test that wants the signature checked passes it to set_signing_public_key.
  Json generate() {
    auto reply = app->call("admin_signing_generate");
    EXPECT_TRUE(reply.ok) << reply.value;
    return reply.value;
  }

  // Reads the modpack as the launcher does before an install. The public key goes through the
  // process environment and stays there after the call, so each call sets the key it wants to
  // verify with, overwriting the previous one.
  Result<Modpack> fetch(bool beta, const std::string& public_key) {
    ::setenv("ORVELLE_TEST_MODPACK_PUBLIC_KEY", public_key.c_str(), 1);
    return fetch_modpack(world.base_url(), kStaffToken, game.path(), beta);
  }

  // FakeModpack takes the world of the base class, which is complete before this member is built.
  FakeModpack modpack{world};
  TempDir game;
};

// Returns the body last sent to the publish route, not to prepare. If there is none, the test is
// marked as failed and a null Json comes back, so the caller can go on without reading an empty
// optional.
Json prepared_publish_body(const FakeWorld& world) {
  auto publish = world.last_request_to("/admin/modpack/publish");
  EXPECT_TRUE(publish);
  return publish ? parse_json_strict(publish->body).value_or(Json()) : Json();
}

}  // namespace

TEST(SigningKey, StatusIsNullThenGenerateStoresOneKeyThatASecondGenerateNeverReplaces) {
  AdminWorld w;
  EXPECT_EQ(w.app->call("admin_signing_status").value, (Json{{"publicKey", nullptr}}));

  auto made = w.app->call("admin_signing_generate");
  ASSERT_TRUE(made.ok) << made.value;
  std::string public_key = made.value["publicKey"];
  // 32 bytes take 11 groups of 3, the last one incomplete, and 11 times 4 characters makes 44,
  // with one = at the end.
  EXPECT_EQ(public_key.size(), 44u);
  EXPECT_EQ(w.app->call("admin_signing_status").value, made.value);

  // The item holds the seed in canonical padded Base64, and its public half is the one shown.
  auto items = w.secrets->items();
  // The local copy of the items stays as it was, so the comparison after the second generate sets
  // the old text against what the store holds by then.
  ASSERT_EQ(items.size(), 1u);
  const std::string& stored = items.at(kKeyItem);
  EXPECT_EQ(stored.size(), 44u);
  auto seed = base64_decode(stored);
  ASSERT_TRUE(seed);
  // Derives the public key from the stored seed, which proves that the two belong together and not
  // merely that both have the right length.
  EXPECT_EQ(base64_encode(ed25519_public_from_private(*seed).value()), public_key);

  auto again = w.app->call("admin_signing_generate");
  EXPECT_EQ(again.value, (Json{{"kind", "operation_failed"}, {"message", "Une clé de signature existe déjà."}}));
  EXPECT_EQ(w.secrets->items().at(kKeyItem), stored);
  EXPECT_EQ(w.app->call("admin_signing_status").value, made.value);
}

TEST(SigningKey, AStoredTextThatIsNotA32ByteCanonicalKeyCountsAsNoKeyAndIsReplaced) {
  // Texts of the right length can still be wrong. 31 bytes encode to 44 characters with two =
  // signs and 33 bytes to 44 with none, the same length as a good key of 32 bytes, so the decoded
  // size has to be checked. The "no padding" case is a good key without its final =.
  const std::string good = base64_encode(std::string(32, '\x07'));
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no padding", good.substr(0, 43)},
      {"31 bytes", base64_encode(std::string(31, '\x07'))},
      {"33 bytes", base64_encode(std::string(33, '\x07'))},
      {"not base64", "pas une clé"},
  };
  for (const auto& c : cases) {
    AdminWorld w;
    // Written straight into the store, past the launcher, which would not produce such a text
    // itself.
    ASSERT_TRUE(w.secrets->store(kKeyItem.first, kKeyItem.second, c.text));
    EXPECT_EQ(w.app->call("admin_signing_status").value, (Json{{"publicKey", nullptr}})) << c.name;
    auto made = w.app->call("admin_signing_generate");
    ASSERT_TRUE(made.ok) << c.name << made.value;
    // Replacing is allowed here because the text was read and found to be no key. An item that
    // cannot be read is treated differently, as the next test shows.
    EXPECT_NE(w.secrets->items().at(kKeyItem), c.text) << c.name;
  }
}

// Overwriting would destroy a key that may only be out of reach for the moment, and the service
// would then refuse signatures made with the new one. Both ways of failing are covered: a lookup
// that yields no secret without an error, and a lookup that fails.
TEST(SigningKey, AnItemThatExistsButCannotBeReadIsNeverOverwritten) {
  for (bool locked : {true, false}) {
    AdminWorld w;
    ASSERT_TRUE(w.app->call("admin_signing_generate").ok);
    auto before = w.secrets->items();
    if (locked) w.secrets->hide_secrets(true);  // a locked keyring: no secret, no error
    else w.secrets->fail_lookups(true);
    // The status is null although a key exists, so a null status does not promise that generating
    // will succeed.
    EXPECT_EQ(w.app->call("admin_signing_status").value, (Json{{"publicKey", nullptr}}));
    auto refused = w.app->call("admin_signing_generate");
    EXPECT_EQ(refused.value, (Json{{"kind", "operation_failed"}, {"message", "Trousseau du système inaccessible."}}))
        << locked;
    EXPECT_EQ(w.secrets->items(), before);
  }
}

TEST(SigningKey, AStoreThatRefusesTheKeyIsReported) {
  AdminWorld w;
  w.secrets->fail_stores(true);
  EXPECT_EQ(w.app->call("admin_signing_generate").value,
            (Json{{"kind", "operation_failed"}, {"message", "Impossible d'enregistrer la clé de signature."}}));
  // A key that could not be stored is not kept in memory either: the status still shows none.
  EXPECT_EQ(w.app->call("admin_signing_status").value, (Json{{"publicKey", nullptr}}));
}

TEST(Publishing, ThePublishedEnvelopePassesTheLaunchersVerificationWithThatKeyAndAFlippedByteDoesNot) {
  PublishWorld w;
  std::string public_key = w.generate()["publicKey"];
  w.admin.set_signing_public_key(public_key);

  auto published = w.app->call("admin_publish", {{"beta", false}, {"bump", "minor"}});
  ASSERT_TRUE(published.ok) << published.value;
  EXPECT_EQ(published.value, w.admin.view());
  // A minor bump sets the last number back to zero. The patch bump on the same draft gives 1.4.3,
  // as a case further down shows.
  EXPECT_EQ(published.value["release"]["version"], "1.5.0");

  auto prepare = w.world.last_request_to("/admin/modpack/publish/prepare");
  ASSERT_TRUE(prepare);
  EXPECT_EQ(prepare->body, R"({"channel":"release","bump":"minor"})");
  Json body = prepared_publish_body(w.world);
  EXPECT_EQ(body["variants"].size(), 2u);
  EXPECT_EQ(body["variants"].begin().key(), "host");  // in the order of the names
  // Each variant carries its own signature, made over the exact text of its payload. The payload
  // is verified as the string it was sent as; parsing it and writing it again could change the
  // bytes and break the signature.
  for (const auto& [name, variant] : body["variants"].items()) {
    EXPECT_TRUE(ed25519_verify(base64_decode(public_key).value(), variant["payload"].get<std::string>(),
                               base64_decode(variant["signature"].get<std::string>()).value()))
        << name;
  }

  // The envelope has reached the modpack route through the callback of PublishWorld, so this reads
  // what was really published.
  auto pack = w.fetch(false, public_key);
  ASSERT_TRUE(pack) << pack.error().message;
  EXPECT_EQ(pack->version, "1.5.0");
  EXPECT_EQ(pack->minecraftVersion, "1.21.1");
  EXPECT_FALSE(pack->mods.empty());
  EXPECT_FALSE(pack->configs.empty());

  // Another launcher's key refuses it.
  auto other = w.fetch(false, base64_encode(ed25519_generate().public_key));
  EXPECT_FALSE(other);

  // One byte of the payload changed on the way.
  auto envelope = parse_json_strict(w.admin.published_envelope("release").value()).value();
  std::string payload = envelope["payload"];
  // Changes the first character of the first "1.21.1", which gives "2.21.1". The length stays the
  // same and the payload is still valid JSON, so the signature check is what has to catch it.
  payload[payload.find("1.21.1")] = '2';
  envelope["payload"] = payload;
  w.modpack.set_body(false, write_json_compact(envelope));
  // Passing the right key again matters, because the fetch with the other key left that one in the
  // environment.
  auto flipped = w.fetch(false, public_key);
  ASSERT_FALSE(flipped);
  EXPECT_EQ(flipped.error().message, "La signature du modpack est invalide. Installation refusée par sécurité.");
}

TEST(Publishing, TheServiceRefusesSignaturesOfAnotherKey) {
  PublishWorld w;
  w.generate();
  // The launcher signs with its own key while the service expects an unrelated one. The launcher
  // cannot notice this, so the refusal comes from the service and nothing is published on the beta
  // channel.
  w.admin.set_signing_public_key(base64_encode(ed25519_generate().public_key));
  auto refused = w.app->call("admin_publish", {{"beta", true}, {"bump", "patch"}});
  EXPECT_EQ(message_of(refused), "Signature refusée : elle ne correspond pas à la clé publique du serveur.");
  EXPECT_FALSE(w.admin.published_envelope("beta"));
}

TEST(Publishing, WithoutAKeyARequiredSignatureStopsBeforePublishingAndAnOptionalOneIsNull) {
  PublishWorld w;
  w.admin.set_signing_public_key(base64_encode(ed25519_generate().public_key));
  auto refused = w.app->call("admin_publish", {{"beta", true}, {"bump", "patch"}});
  EXPECT_EQ(refused.value,
            (Json{{"kind", "operation_failed"},
                  {"message",
                   "Le serveur exige un modpack signé : créez d'abord votre clé de signature (carte « Signature du "
                   "modpack »)."}}));
  // The launcher does ask for the prepared modpack, then stops for lack of a key. The publish
  // route is not reached.
  EXPECT_EQ(w.world.requests_to("/admin/modpack/publish/prepare").size(), 1u);
  EXPECT_TRUE(w.world.requests_to("/admin/modpack/publish").empty());

  w.admin.set_signing_public_key(std::nullopt);  // a service that asks for no signature
  auto published = w.app->call("admin_publish", {{"beta", true}, {"bump", "patch"}});
  ASSERT_TRUE(published.ok) << published.value;
  Json body = prepared_publish_body(w.world);
  // Without a key the signature is sent as an explicit null, both at the top and in the variants,
  // rather than being left out.
  EXPECT_EQ(body["signature"], nullptr);
  for (const auto& [name, variant] : body["variants"].items()) EXPECT_EQ(variant["signature"], nullptr) << name;
  EXPECT_EQ(body.begin().key(), "payload");
}

TEST(Publishing, OnlyTextVariantsAreSignedAndSentAndAPayloadMustBeAText) {
  PublishWorld w;
  std::string public_key = w.generate()["publicKey"];
  // Turns the staff variant into a number. It cannot be signed as a text, so it is dropped without
  // failing the publication, and host is the one variant left.
  w.admin.alter_prepared([](Json& answer) { answer["variants"]["staff"] = 2; });
  // The answer is scripted, so the publication succeeds without the service's own checks. The test
  // verifies the signature on the sent body itself.
  w.world.script("POST", "/admin/modpack/publish", {.status = 200, .body = R"({"ok":true})", .times = 1});
  auto published = w.app->call("admin_publish", {{"beta", false}, {"bump", "patch"}});
  ASSERT_TRUE(published.ok) << published.value;
  EXPECT_EQ(published.value, (Json{{"ok", true}}));
  Json body = prepared_publish_body(w.world);
  auto key = base64_decode(public_key).value();
  ASSERT_EQ(body["variants"].size(), 1u);
  const std::string host = body["variants"]["host"]["payload"];
  EXPECT_TRUE(ed25519_verify(key, host, base64_decode(body["variants"]["host"]["signature"].get<std::string>()).value()));

  // A payload that is a number, one that is missing and an answer that is an array: in these three
  // cases there is no text to sign, so the publication stops.
  for (const char* prepared : {R"({"payload":3})", R"({"signatureRequired":false})", R"(["payload"])"}) {
    // Needed because the successful publication above would otherwise be found by the check that
    // nothing was published.
    w.world.clear_requests();
    w.world.script("POST", "/admin/modpack/publish/prepare", {.status = 200, .body = prepared, .times = 1});
    EXPECT_EQ(message_of(w.app->call("admin_publish", {{"beta", false}, {"bump", "patch"}})),
              "Réponse du serveur inattendue.")
        << prepared;
    EXPECT_TRUE(w.world.requests_to("/admin/modpack/publish").empty());
  }
}

namespace {

// One document of the prepare answer ("" for the payload, else a variant) changed as a
// compromised service would.
std::function<void(Json&)> in_document(std::string variant, std::function<void(Json&)> change) {
  // Both parameters are captured by copy, since the returned function runs long after in_document
  // has ended.
  return [variant, change](Json& answer) {
    Json& text = variant.empty() ? answer["payload"] : answer["variants"][variant];
    // The payload is a JSON document stored as a text inside the answer. It has to be parsed,
    // changed and written back as a text; text is a reference, so the assignment at the end alters
    // the answer itself.
    Json document = parse_json_strict(text.get<std::string>()).value();
    change(document);
    text = document.dump(2);
  };
}

// Builds an entry that is complete and well formed, with a real SHA-256 in hex, so that it is
// refused for not being in the draft and not for a broken field. The size is a fixed 24 whatever
// the file name.
Json mod_entry(const std::string& id, const std::string& name, const std::string& file) {
  return Json{{"id", id}, {"name", name}, {"version", "1.0"}, {"file", file},
              {"sha256", hex_encode(sha256("PK\x03\x04 " + file))}, {"size", 24}};
}

}  // namespace

// Each case alters one thing in the prepare answer. The expected text is a fragment of the
// refusal; the first case spells out the whole message to fix its beginning and end. Documents are
// compared per audience: Indium is refused in the players' document as a mod too many. An
// unreadable payload and a jar name that players refuse have messages of their own, since there is
// no difference to list.
TEST(Publishing, APreparedModpackThatIsNotTheShownDraftIsRefusedAndNothingIsSignedOrSent) {
  const std::string refused_prefix = "Publication refusée : le modpack préparé par le serveur diffère du brouillon affiché (";
  const struct {
    const char* name;
    std::function<void(Json&)> change;
    std::string expected;
  } cases[] = {
      {"a mod more for everyone",
       in_document("", [](Json& d) { d["mods"].push_back(mod_entry("evil", "Evil", "evil.jar")); }),
       refused_prefix + "Tous : mod en plus : " + iso("Evil") + " (" + iso("evil.jar") + ")). Rien n'a été signé ni envoyé."},
      {"a staff mod in the players' document",
       in_document("", [](Json& d) { d["mods"].push_back(mod_entry("indium", "Indium", "indium-1.0.35+mc1.21.jar")); }),
       "Tous : mod en plus : " + iso("Indium")},
      {"a mod more for hosts",
       in_document("host", [](Json& d) { d["mods"].push_back(mod_entry("evil", "Evil", "evil.jar")); }),
       "Hosts : mod en plus : " + iso("Evil")},
      {"a variant the view names for no audience",
       [](Json& answer) { answer["variants"]["everyone"] = answer["payload"]; }, "variante inconnue : " + iso("everyone")},
      {"a jar of other bytes", in_document("", [](Json& d) { d["mods"][0]["sha256"] = hex_encode(sha256("autre")); }),
       "Tous : " + iso("Fabric API") + " : contenu du jar différent (empreinte SHA-256)"},
      {"a mod left out", in_document("staff", [](Json& d) { d["mods"].erase(0); }),
       "Staff : mod manquant : " + iso("Fabric API")},
      {"another version of a mod", in_document("", [](Json& d) { d["mods"][0]["version"] = "0.1"; }),
       iso("Fabric API") + " : version " + iso("0.1") + " au lieu de " + iso("0.105.0+1.21.1")},
      {"another jar name", in_document("", [](Json& d) { d["mods"][0]["file"] = "fabric-api.jar"; }),
       iso("Fabric API") + " : fichier " + iso("fabric-api.jar")},
      {"another Minecraft", in_document("", [](Json& d) { d["minecraftVersion"] = "1.20.4"; }),
       "Tous : Minecraft " + iso("1.20.4") + " au lieu de " + iso("1.21.1")},
      {"another Fabric loader", in_document("", [](Json& d) { d["fabricLoaderVersion"] = "0.14.0"; }),
       "Tous : Fabric " + iso("0.14.0") + " au lieu de " + iso("0.16.9")},
      {"another version number", in_document("", [](Json& d) { d["version"] = "9.9.9"; }),
       "Tous : version " + iso("9.9.9") + " au lieu de " + iso("1.4.3")},
      {"a configuration file more",
       in_document("", [](Json& d) { d["configs"].push_back(Json{{"path", "evil.json"}, {"content", "{}"}}); }),
       "Tous : configuration en plus : " + iso("evil.json")},
      {"a configuration file changed", in_document("", [](Json& d) { d["configs"][0]["content"] = "x = 1\n"; }),
       "Tous : configuration " + iso("continuity.toml") + " : contenu différent"},
      {"a configuration file that overwrites the players' own",
       in_document("", [](Json& d) { d["configs"][0]["force"] = true; }),
       "configuration " + iso("continuity.toml") + " : remplacerait le fichier des joueurs"},
      {"a payload that is no modpack", [](Json& answer) { answer["payload"] = ""; },
       "Publication refusée : le modpack préparé par le serveur est illisible (Tous). Rien n'a été signé ni envoyé."},
      {"a jar name players refuse", in_document("", [](Json& d) { d["mods"][0]["file"] = "../evil.jar"; }),
       "Publication refusée : les launchers des joueurs refuseraient le modpack préparé par le serveur (Tous)."},
  };
  for (const auto& c : cases) {
    // A new world for each case, so that an alteration or a stored key does not carry over to the
    // next one.
    PublishWorld w;
    std::string public_key = w.generate()["publicKey"];
    // The service would accept this key, so the refusal can only come from the launcher's
    // comparison.
    w.admin.set_signing_public_key(public_key);
    // Set after the constructor has shown the draft, and applied to the prepare answer alone. The
    // draft on display stays the true one.
    w.admin.alter_prepared(c.change);
    auto refused = w.app->call("admin_publish", {{"beta", false}, {"bump", "patch"}});
    EXPECT_FALSE(refused.ok) << c.name;
    EXPECT_TRUE(message_of(refused).starts_with("Publication refusée : ")) << c.name << "\n" << message_of(refused);
    EXPECT_NE(message_of(refused).find(c.expected), std::string::npos) << c.name << "\n" << message_of(refused);
    // The three checks together place the refusal: the modpack was prepared, nothing went to the
    // publish route and the service holds no release envelope.
    EXPECT_EQ(w.world.requests_to("/admin/modpack/publish/prepare").size(), 1u) << c.name;
    EXPECT_TRUE(w.world.requests_to("/admin/modpack/publish").empty()) << c.name;
    EXPECT_FALSE(w.admin.published_envelope("release")) << c.name;
  }
}

TEST(Publishing, AViewThatNamesNoDigestIsComparedOnWhatItShows) {
  PublishWorld w;
  std::string public_key = w.generate()["publicKey"];
  w.admin.set_signing_public_key(public_key);
  w.admin.show_digests(false);
  // The constructor has already shown a draft with digests. It must be read again for the launcher
  // to hold one without them.
  ASSERT_TRUE(w.app->call("admin_get_modpack").ok);
  auto published = w.app->call("admin_publish", {{"beta", false}, {"bump", "patch"}});
  EXPECT_TRUE(published.ok) << published.value;

  // Without digests the other fields are still compared, so a changed version number is refused as
  // before.
  w.admin.alter_prepared(in_document("", [](Json& d) { d["mods"][0]["version"] = "0.1"; }));
  ASSERT_TRUE(w.app->call("admin_get_modpack").ok);
  auto refused = w.app->call("admin_publish", {{"beta", false}, {"bump", "patch"}});
  EXPECT_NE(message_of(refused).find(" : version " + iso("0.1")), std::string::npos) << message_of(refused);
}

TEST(Publishing, ARefusalNamesAFewDifferencesAndCountsTheOthers) {
  PublishWorld w;
  w.admin.alter_prepared(in_document("", [](Json& d) {
    // The nine entries share their name and file but have ids from evil0 to evil8, so they count
    // as nine differences.
    for (int i = 0; i < 9; ++i) d["mods"].push_back(mod_entry("evil" + std::to_string(i), "Evil", "evil.jar"));
  }));
  std::string message = message_of(w.app->call("admin_publish", {{"beta", false}, {"bump", "patch"}}));
  // Nine differences with 3 counted at the end means that six are named. No key was made in this
  // world, and the message is still about the draft: the comparison comes before the question of a
  // key.
  EXPECT_NE(message.find(" ; et 3 de plus). Rien n'a été signé ni envoyé."), std::string::npos) << message;
}

TEST(Publishing, WithoutADraftShownThereIsNothingToCompareAndReopeningThePageIsEnough) {
  // A plain AdminWorld, because PublishWorld opens the administration page in its constructor. The
  // key is made so that its absence cannot be the reason for the refusal.
  AdminWorld w;
  ASSERT_TRUE(w.app->call("admin_signing_generate").ok);
  auto refused = w.app->call("admin_publish", {{"beta", true}, {"bump", "patch"}});
  EXPECT_EQ(message_of(refused),
            "Publication refusée : ce launcher n'a affiché aucun brouillon à comparer. Rouvrez la page Administration, "
            "vérifiez le brouillon puis publiez de nouveau.");
  // Without a draft to compare, the launcher does not even ask the service to prepare one.
  EXPECT_TRUE(w.world.requests_to("/admin/modpack/publish/prepare").empty());

  ASSERT_TRUE(w.app->call("admin_get_modpack").ok);  // the page opened again
  auto published = w.app->call("admin_publish", {{"beta", true}, {"bump", "patch"}});
  EXPECT_TRUE(published.ok) << published.value;
}

TEST(Publishing, TheDraftShownFollowsEveryCommandThatChangesItAndIsWhatGetsSigned) {
  PublishWorld w;
  std::string public_key = w.generate()["publicKey"];
  w.admin.set_signing_public_key(public_key);
  TempDir folder;
  // The temporary stream is closed at the end of this statement, so the jar is complete on disk
  // before the upload reads it.
  std::ofstream(folder.path() / "Boussole.jar") << "PK\x03\x04 boussole";
  // Six commands that change the draft in different ways. Their effects add up, since they run in
  // this order in one world.
  const std::pair<const char*, Json> steps[] = {
      {"admin_add_mods", {{"paths", {(folder.path() / "Boussole.jar").string()}}}},
      {"admin_set_mod_audience", {{"id", "sodium"}, {"audience", "staff"}}},
      {"admin_remove_mod", {{"id", "continuity"}}},
      {"admin_save_config", {{"path", "boussole.json"}, {"content", "{}"}}},
      {"admin_remove_config", {{"path", "zoomify.json"}}},
      {"admin_update_settings", {{"minecraftVersion", "1.21"}}},
  };
  // Each change published at once: the draft it answered is the one compared.
  for (const auto& [command, args] : steps) {
    ASSERT_TRUE(w.app->call(command, args).ok) << command;
    // The page is not read again between the change and the publication. If a command did not
    // record the draft it answered, the comparison would find a difference and this would be
    // refused.
    auto published = w.app->call("admin_publish", {{"beta", false}, {"bump", "patch"}});
    ASSERT_TRUE(published.ok) << command << " " << published.value;
  }
  // Reads the last release, which must contain the effects of the six steps together, and not just
  // that of the final one.
  auto pack = w.fetch(false, public_key);
  ASSERT_TRUE(pack) << pack.error().message;
  // Searches by the id member through a projection, so no whole ModFile has to be built for the
  // comparison. The id "boussole" is the name of Boussole.jar in lower case, without the
  // extension.
  auto has = [&](const std::string& id) { return std::ranges::find(pack->mods, id, &ModFile::id) != pack->mods.end(); };
  EXPECT_TRUE(has("boussole"));
  EXPECT_FALSE(has("sodium"));  // now for staff only
  EXPECT_FALSE(has("continuity"));
  EXPECT_EQ(pack->minecraftVersion, "1.21");
  auto configured = [&](const std::string& path) {
    return std::ranges::find(pack->configs, path, &ConfigFile::path) != pack->configs.end();
  };
  EXPECT_TRUE(configured("boussole.json"));
  // The demo draft held this file until admin_remove_config, so its absence shows that removals
  // are published as well as additions.
  EXPECT_FALSE(configured("zoomify.json"));
}
