// The signed modpack: fetch per channel, the seven verification outcomes, the cache rules
// and the entry checks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_record.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/stderr_capture.hpp"
#include "kit/temp_dir.hpp"
#include "modpack/modpack.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;

namespace {

const std::string kToken = "minecraft-access-token-0123456789";

// Adds the sentence that closes a refusal on signature or key grounds. Messages such as
// kModpackInvalid and kModpackUnexpectedAnswer are compared without it.
std::string refused(std::string_view sentence) { return std::string(sentence) + " Installation refusée par sécurité."; }

// A fake service, a fake modpack and a game folder of its own for one test. The members are built
// in declaration order, which matters because fake is constructed from world. fetch_modpack takes
// no key, so the constructor exports the environment and the key before any fetch.
struct World {
  World() {
    world.export_environment();
    fake.export_key();
  }
  Result<Modpack> fetch(bool beta = false) { return fetch_modpack(world.base_url(), kToken, game.path(), beta); }
  std::filesystem::path cache(bool beta = false) const { return modpack_cache_path(game.path(), beta); }

  FakeWorld world;
  FakeModpack fake{world};
  TempDir game;
};

// Turns success into ok, so that a table can hold the expected outcome of each case as one string.
std::string message_of(const Result<Modpack>& result) { return result ? "ok" : result.error().message; }

// Starts from a fresh copy of the sample and changes one value, so a case differs from an accepted
// pack in that value alone. The pointer may name an absent key: /extra adds one.
Json pack_with(const char* pointer, Json value) {
  Json pack = sample_release_modpack();
  pack[Json::json_pointer(pointer)] = std::move(value);
  return pack;
}

}  // namespace

TEST(FetchModpack, ReleaseSendsNoQueryAndBetaSendsChannelBetaWithTheBearerToken) {
  World w;
  auto release = w.fetch(false);
  ASSERT_TRUE(release) << message_of(release);
  EXPECT_EQ(release->revision, 12u);
  EXPECT_EQ(release->version, "2.4.0");
  EXPECT_EQ(release->mods.size(), 4u);
  EXPECT_EQ(release->configs.size(), 3u);
  auto request = w.world.last_request_to("/modpack");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->query, "");
  EXPECT_EQ(request->header("Authorization"), "Bearer " + kToken);

  auto beta = w.fetch(true);
  ASSERT_TRUE(beta) << message_of(beta);
  EXPECT_EQ(beta->revision, 13u);
  EXPECT_EQ(w.world.last_request_to("/modpack")->query, "channel=beta");

  // Each channel keeps its own signed copy.
  EXPECT_EQ(parse_envelope(read_file(w.cache(false))).value().payload, write_json_compact(sample_release_modpack()));
  // Comparing the payload text shows that the cache holds the signed envelope itself and not a
  // rewritten pack, which is what lets the copy be verified again later.
  EXPECT_EQ(parse_envelope(read_file(w.cache(true))).value().payload, write_json_compact(sample_beta_modpack()));
}

TEST(FetchModpack, EveryVariantWithoutACacheGivesItsMessage) {
  struct Case {
    const char* name;
    ModpackVariant variant;
    std::string message;
    bool cached;
  };
  const Case cases[] = {
      {"signed", ModpackVariant::signed_pack, "ok", true},
      {"404", ModpackVariant::not_found, std::string(kModpackNotPublished), false},
      {"503", ModpackVariant::unavailable, std::string(kModpackUnreachable), false},
      {"cut", ModpackVariant::cut, std::string(kModpackUnreachable), false},
      {"unsigned", ModpackVariant::unsigned_pack, refused(kModpackUnsigned), false},
      {"bad signature", ModpackVariant::bad_signature, refused(kModpackBadSignature), false},
      // Correctly signed: cached before the entries are refused.
      {"bad entries", ModpackVariant::bad_entries, std::string(kModpackInvalid), true},
  };
  for (const auto& c : cases) {
    // A new world for each case leaves no earlier copy to fall back on, so the message comes from
    // the answer itself.
    World w;
    w.fake.serve(c.variant);
    auto result = w.fetch();
    EXPECT_EQ(message_of(result), c.message) << c.name;
    if (!result) {
      EXPECT_EQ(result.error().kind, CommandErrorKind::operation_failed) << c.name;
    }
    EXPECT_EQ(std::filesystem::exists(w.cache()), c.cached) << c.name;
  }
}

TEST(FetchModpack, NotFoundNeverFallsBackToTheCacheAndWritesNothing) {
  World w;
  // Fills the cache first, so that a fallback would have a copy to use. A 404 says that nothing is
  // published, which an old copy must not hide; the empty stderr shows that no fallback was
  // announced either.
  ASSERT_TRUE(w.fetch());
  w.fake.serve(ModpackVariant::not_found);
  StderrCapture stderr_capture;
  EXPECT_EQ(message_of(w.fetch()), kModpackNotPublished);
  EXPECT_EQ(stderr_capture.text(), "");
}

TEST(FetchModpack, AnUnavailableServiceFallsBackToTheChannelsCopyWithAStderrLine) {
  World w;
  // Only the beta copy is made, which lets the release fetch below show that it does not borrow
  // the other channel's copy.
  ASSERT_TRUE(w.fetch(true));
  w.fake.serve(ModpackVariant::unavailable);
  StderrCapture stderr_capture;
  auto beta = w.fetch(true);
  ASSERT_TRUE(beta) << message_of(beta);
  EXPECT_EQ(beta->revision, 13u);
  EXPECT_NE(stderr_capture.text().find(
                "[jeu] modpack : API injoignable (HTTP 503 Service Unavailable), copie locale utilisée\n"),
            std::string::npos)
      << stderr_capture.text();
  // The release channel has no copy of its own.
  EXPECT_EQ(message_of(w.fetch(false)), kModpackUnreachable);
  EXPECT_NE(stderr_capture.text().find("[jeu] GET /modpack : HTTP 503 Service Unavailable"), std::string::npos);

  w.fake.serve(ModpackVariant::cut);
  EXPECT_TRUE(w.fetch(true));
}

TEST(FetchModpack, ARefusalIsDecidedByItsStatusWithoutWaitingForItsPage) {
  // An error page that trickles a byte at a time would otherwise hold the preparation forever.
  World w;
  ASSERT_TRUE(w.fetch());
  // Here 403 falls back to the copy just as the 5xx answers do, unlike 404.
  for (int status : {500, 503, 403}) {
    w.world.route("GET", "/modpack", [status](const FakeRequest&) {
      FakeResponse r;
      r.status = status;
      r.content_type = "text/html";
      // One dot every 20 s, 100000 times, is about 23 days of page. The test can end in time only
      // if the status is enough and the body is not waited for.
      r.pieces = {{"<html>", 1, 0ms}, {".", 100000, 20s}};
      return r;
    });
    auto fetched = w.fetch();
    ASSERT_TRUE(fetched) << status << " " << message_of(fetched);
    EXPECT_EQ(fetched->revision, 12u) << status;
  }
}

TEST(FetchModpack, TheCopyIsANewFileRenamedOverTheOld) {
  // A second link to the old copy keeps it whole: the copy is never rewritten in place, so a
  // crash or a second fetch at the same time cannot leave a torn copy behind.
  World w;
  ASSERT_TRUE(w.fetch());
  std::string old = read_file(w.cache());
  auto kept = w.game.path() / "kept.json";
  // Both names now point to the same inode. A rewrite in place would change the file under both,
  // while a rename gives the cache path a new inode and leaves this one as it was.
  std::filesystem::create_hard_link(w.cache(), kept);
  ASSERT_TRUE(w.fetch());
  EXPECT_EQ(read_file(w.cache()), old);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(w.cache().parent_path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"modpack.json"});
  struct stat cache_status {}, kept_status {};
  ASSERT_EQ(::stat(w.cache().c_str(), &cache_status), 0);
  ASSERT_EQ(::stat(kept.c_str(), &kept_status), 0);
  EXPECT_NE(cache_status.st_ino, kept_status.st_ino);
  // One link left means that kept.json is now the last name of the old file: the cache path has
  // let go of it.
  EXPECT_EQ(kept_status.st_nlink, 1u);
}

TEST(FetchModpack, ALinkPlantedAtTheCopyIsReplacedAndItsTargetLeftAlone) {
  for (bool beta : {false, true}) {
    World w;
    TempDir elsewhere;
    auto outside = elsewhere.path() / "not-the-launchers.txt";
    write_file(outside, "someone else's file");
    std::filesystem::create_directories(w.cache(beta).parent_path());
    std::filesystem::create_symlink(outside, w.cache(beta));
    ASSERT_TRUE(w.fetch(beta)) << beta;
    // Opening the cache path for writing would follow the link and change this file; a rename over
    // the path replaces the link itself.
    EXPECT_EQ(read_file(outside), "someone else's file") << beta;
    EXPECT_FALSE(std::filesystem::is_symlink(w.cache(beta))) << beta;
    EXPECT_TRUE(parse_envelope(read_file(w.cache(beta)))) << beta;
  }
}

TEST(FetchModpack, ABadFreshAnswerIsAnErrorAndLeavesTheGoodCopyAlone) {
  World w;
  ASSERT_TRUE(w.fetch());
  std::string good = read_file(w.cache());
  // A good copy is at hand, yet neither answer falls back to it: the copy stands in for a service
  // that refuses or drops the request, not for an answer that fails verification.
  for (auto variant : {ModpackVariant::unsigned_pack, ModpackVariant::bad_signature}) {
    w.fake.serve(variant);
    EXPECT_FALSE(w.fetch());
    EXPECT_EQ(read_file(w.cache()), good);
  }
  w.fake.serve(ModpackVariant::signed_pack);
  w.fake.set_body(false, "");
  EXPECT_EQ(message_of(w.fetch()), kModpackUnexpectedAnswer);
  EXPECT_EQ(read_file(w.cache()), good);
}

TEST(FetchModpack, ATamperedCacheIsRefusedWhenTheServiceIsDown) {
  World w;
  ASSERT_TRUE(w.fetch());
  auto envelope = parse_json_strict(read_file(w.cache())).value();
  // Swaps the payload and keeps the signature, which then covers other bytes. The pack itself is
  // well formed, so only the signature check can catch the change.
  envelope["payload"] = write_json_compact(pack_with("/minecraftVersion", "1.20.1"));
  write_file(w.cache(), write_json_compact(envelope));
  w.fake.serve(ModpackVariant::unavailable);
  // The copy is verified like a fresh answer, and its failure is reported as a refusal, not as an
  // unreachable service.
  EXPECT_EQ(message_of(w.fetch()), refused(kModpackBadSignature));
}

TEST(FetchModpack, ACutBodyOfA200IsReadAsAnEmptyText) {
  World w;
  w.world.route("GET", "/modpack", [](const FakeRequest&) {
    FakeResponse r;
    r.pieces = {BodyPiece{"{\"payload\":"}};
    // The body stops inside the JSON. The message is the one for an unexpected answer, as for an
    // empty text, and not the one for an unreachable service.
    r.cut_after_pieces = true;
    return r;
  });
  EXPECT_EQ(message_of(w.fetch()), kModpackUnexpectedAnswer);
}

TEST(VerifyModpackEnvelope, SevenOutcomesInTheirOrder) {
  auto pair = ed25519_generate();
  std::string key = base64_encode(pair.public_key);
  std::string payload = write_json_compact(sample_release_modpack());
  std::string good_signature = base64_encode(ed25519_sign(pair.private_key, payload).value());
  auto envelope = [](const std::string& p, Json signature) {
    return write_json_compact(Json{{"payload", p}, {"signature", std::move(signature)}});
  };
  // A public key whose y is not below the field prime: not a curve point's encoding.
  std::string off_curve = base64_encode(std::string(31, '\xff') + "\x7f");
  // Same bytes, but the unused low bits of the last character set: a lax decoder takes it.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string loose_signature = good_signature;
  // 64 bytes take 86 Base64 characters and two = signs. The last character, at index 85, carries 2
  // bits of data and 4 unused bits that must be zero; 0x30 keeps the data and 0x01 sets an unused
  // bit. Q (16) becomes R (17): the same bytes, another spelling.
  loose_signature[85] = alphabet[(alphabet.find(good_signature[85]) & 0x30) | 0x01];
  std::string high_s = ed25519_sign(pair.private_key, payload).value();
  // The scalar fills the last 32 bytes, low byte first, so byte 63 is its top byte. A canonical
  // scalar has at most 0x10 there, and 0x70 puts it above that.
  high_s[63] = static_cast<char>(high_s[63] | 0x70);  // scalar part far above the group order

  struct Case {
    const char* name;
    std::string text;
    std::string key;
    std::string message;
  };
  // Cases with two faults fix the order of the checks: a blank key is reported before a missing
  // signature, and a missing signature before an unreadable key. Blanks around a key are trimmed,
  // but its one padding character is required: 32 bytes take 44 characters, and substr(0, 43)
  // drops the =. The last case signs the faulty payload itself, so the signature holds and the
  // parser is what refuses it.
  const Case cases[] = {
      {"good", envelope(payload, good_signature), key, "ok"},
      {"blanks around the key", envelope(payload, good_signature), "  " + key + "\n", "ok"},
      {"empty text", "", key, std::string(kModpackUnexpectedAnswer)},
      {"not an object", "[1]", key, std::string(kModpackUnexpectedAnswer)},
      {"payload not a string", R"({"payload":{}})", key, std::string(kModpackUnexpectedAnswer)},
      {"trailing text", envelope(payload, good_signature) + "x", key, std::string(kModpackUnexpectedAnswer)},
      {"no key before no signature", envelope(payload, nullptr), "  ", refused(kModpackNoKey)},
      {"signature null", envelope(payload, nullptr), key, refused(kModpackUnsigned)},
      {"signature absent", write_json_compact(Json{{"payload", payload}}), key, refused(kModpackUnsigned)},
      {"signature looked at before the key", envelope(payload, nullptr), "!!", refused(kModpackUnsigned)},
      {"key not Base64", envelope(payload, good_signature), "!!", refused(kModpackBadKey)},
      {"key of 31 bytes", envelope(payload, good_signature), base64_encode(std::string(31, 'a')), refused(kModpackBadKey)},
      {"key off the curve", envelope(payload, good_signature), off_curve, refused(kModpackBadKey)},
      {"key without padding", envelope(payload, good_signature), key.substr(0, 43), refused(kModpackBadKey)},
      {"signature empty", envelope(payload, ""), key, refused(kModpackUnreadableSignature)},
      {"signature of 63 bytes", envelope(payload, base64_encode(std::string(63, 'a'))), key,
       refused(kModpackUnreadableSignature)},
      {"signature not canonical Base64", envelope(payload, loose_signature), key, refused(kModpackUnreadableSignature)},
      {"signature of other bytes", envelope(payload + " ", good_signature), key, refused(kModpackBadSignature)},
      {"scalar not canonical", envelope(payload, base64_encode(high_s)), key, refused(kModpackBadSignature)},
      {"payload with trailing text",
       envelope(payload + "x", base64_encode(ed25519_sign(pair.private_key, payload + "x").value())), key,
       std::string(kModpackUnreadable)},
  };
  for (const auto& c : cases) {
    auto result = verify_modpack_envelope_with_key(c.text, c.key);
    EXPECT_EQ(message_of(result), c.message) << c.name;
  }
}

TEST(VerifyModpackEnvelope, TheSignedBytesAreTheUnescapedPayload) {
  auto pair = ed25519_generate();
  // Escapes in the envelope's string decode to the bytes that were signed.
  std::string payload = write_json_compact(pack_with("/version", "2.4.0")) + "\n";
  // The envelope is written by hand to control its escaping. The payload's quotes and final line
  // feed appear as \" and \n in this text, so a signature check over the raw envelope text would
  // fail. Only the decoded string has the signed bytes.
  std::string text = "{\"payload\":" + Json(payload).dump(-1, ' ', true) + ",\"signature\":\"" +
                     base64_encode(ed25519_sign(pair.private_key, payload).value()) + "\"}";
  EXPECT_EQ(message_of(verify_modpack_envelope_with_key(text, base64_encode(pair.public_key))), "ok");
}

TEST(ParseModpack, DocumentsReadableOrNot) {
  struct Case {
    const char* name;
    Json pack;
    bool readable;
  };
  Json without_mods = sample_release_modpack();
  without_mods.erase("mods");
  Json without_configs = sample_release_modpack();
  without_configs.erase("configs");
  Json without_version = sample_release_modpack();
  without_version.erase("version");
  Json config_without_force = sample_release_modpack();
  config_without_force["configs"][0].erase("force");
  // A revision must be a whole number that fits in 32 unsigned bits: 4294967295 is the largest,
  // one more is refused. version, configs and force may be absent and unknown keys are ignored,
  // but mods is required.
  const Case cases[] = {
      {"revision -1", pack_with("/revision", -1), false},
      {"revision 1.5", pack_with("/revision", 1.5), false},
      {"revision 4294967296", pack_with("/revision", 4294967296ull), false},
      {"revision 4294967295", pack_with("/revision", 4294967295ull), true},
      {"version null", pack_with("/version", nullptr), true},
      {"version absent", without_version, true},
      {"mods absent", without_mods, false},
      {"configs absent", without_configs, true},
      {"force absent", config_without_force, true},
      {"size negative", pack_with("/mods/0/size", -3), false},
      {"size is text", pack_with("/mods/0/size", "3"), false},
      {"unknown key", pack_with("/extra", "ignored"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_modpack(write_json_compact(c.pack)).has_value(), c.readable) << c.name;
  EXPECT_TRUE(parse_modpack(write_json_compact(without_configs))->configs.empty());
  // A repeated key makes the pack unreadable, whereas fabric.mod.json lets the last one win.
  EXPECT_FALSE(parse_modpack(R"({"revision":1,"revision":2,"publishedAt":"","minecraftVersion":"1","fabricLoaderVersion":"1","mods":[]})"));
  EXPECT_FALSE(parse_modpack(write_json_compact(sample_release_modpack()) + "x"));
  EXPECT_TRUE(parse_modpack(write_json_compact(sample_release_modpack()) + " \n"));
  // What the staff side writes reads back the same.
  auto pack = parse_modpack(write_json_compact(sample_beta_modpack())).value();
  EXPECT_EQ(parse_modpack(write_json_compact(modpack_json(pack))).value(), pack);
}

TEST(CheckModpackEntries, BoundariesOfNamesFilesDigestsAndConfigs) {
  const std::string b64(64, '1');
  // 116 letters and the extension make 120 bytes, the longest name accepted; the capitals show
  // that the extension's case does not matter.
  const std::string jar120 = std::string(116, 'a') + ".JAR";
  struct Case {
    const char* name;
    Json pack;
    bool accepted;
  };
  // An underscore is refused in the modpack's version but accepted in the Minecraft and Fabric
  // ones, while the three share the limit of 64 bytes. Config paths go up to 150 bytes (145
  // letters and .json) and contents up to 262144, which is 256 KiB.
  const Case cases[] = {
      {"sample", sample_release_modpack(), true},
      {"version with underscore", pack_with("/version", "2_4"), false},
      {"minecraft with underscore", pack_with("/minecraftVersion", "1.21_1"), true},
      {"fabric with underscore", pack_with("/fabricLoaderVersion", "0.16_9"), true},
      {"minecraft of 64 bytes", pack_with("/minecraftVersion", b64), true},
      {"minecraft of 65 bytes", pack_with("/minecraftVersion", b64 + "1"), false},
      {"version of 64 bytes", pack_with("/version", b64), true},
      {"version of 65 bytes", pack_with("/version", b64 + "1"), false},
      {"fabric of 65 bytes", pack_with("/fabricLoaderVersion", b64 + "1"), false},
      {"minecraft empty", pack_with("/minecraftVersion", ""), false},
      {"version empty", pack_with("/version", ""), false},
      {"minecraft with a blank", pack_with("/minecraftVersion", "1.21 1"), false},
      {"jar of 120 bytes in capitals", pack_with("/mods/0/file", jar120), true},
      {"jar of 121 bytes", pack_with("/mods/0/file", "a" + jar120), false},
      {"jar with a blank", pack_with("/mods/0/file", "my mod.jar"), false},
      {"jar with the allowed punctuation", pack_with("/mods/0/file", "a.b_c+d(e)-f.jar"), true},
      {"jar with a slash", pack_with("/mods/0/file", "../mods.jar"), false},
      {"jar with an accent", pack_with("/mods/0/file", "modé.jar"), false},
      {"zip", pack_with("/mods/0/file", "mod.zip"), false},
      {"digest in capitals", pack_with("/mods/0/sha256", std::string(64, 'A')), true},
      {"digest of 63", pack_with("/mods/0/sha256", std::string(63, 'a')), false},
      {"digest of 65", pack_with("/mods/0/sha256", std::string(65, 'a')), false},
      {"digest with g", pack_with("/mods/0/sha256", std::string(63, 'a') + "g"), false},
      {"config path of 150 bytes", pack_with("/configs/0/path", std::string(145, 'c') + ".json"), true},
      {"config path of 151 bytes", pack_with("/configs/0/path", std::string(146, 'c') + ".json"), false},
      {"config content of 262144", pack_with("/configs/0/content", std::string(262144, 'x')), true},
      {"config content of 262145", pack_with("/configs/0/content", std::string(262145, 'x')), false},
      {"config escaping", pack_with("/configs/1/path", "../options.txt"), false},
  };
  for (const auto& c : cases) {
    auto pack = parse_modpack(write_json_compact(c.pack));
    // The document must parse first, so that a refusal can come only from the entry check. The
    // streamed error is evaluated only when the assertion fails, so a good pack is never asked for
    // one.
    ASSERT_TRUE(pack) << c.name << ": " << pack.error();
    auto checked = check_modpack_entries(*pack);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error().message, kModpackInvalid);
    }
  }
}
