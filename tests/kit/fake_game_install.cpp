/*
 * Builds a chain of game metadata in memory and serves it from the fake world, with each document
 * holding the hash, size and address of the next. The chain is put together from the leaves up:
 * asset, asset index, version document, manifest, since a parent needs the final bytes of its
 * child. The routes then hand out exactly the text that was hashed. Mod files come last and can be
 * extended later with serve_mod_files, which derives their bytes from the file names.
 */
#include "kit/fake_game_install.hpp"

#include <memory>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "kit/game_stand_in.hpp"
#include "kit/temp_dir.hpp"

namespace orvelle::testkit {
namespace {

// The manifest uses this as both latest release and latest snapshot. The fixture's file name and
// the version route spell the same number out, so they have to change together with it.
constexpr const char* kMinecraft = "1.21.1";
constexpr const char* kLogConfig =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration status=\"WARN\"><Appenders/></Configuration>\n";
constexpr const char* kAsset = "{\"pack\":{\"description\":\"Orvelle\"}}";

std::string sha1_hex(const std::string& bytes) { return hex_encode(sha1(bytes)); }

FakeResponse bytes(const std::string& body) { return FakeResponse::text(body, 200, "application/octet-stream"); }

}  // namespace

FakeGameInstall::FakeGameInstall(FakeWorld& world, const Json& modpack) : world_(world) {
  std::string base = world.base_url();
  // Held through a shared_ptr so that copies of the route's handler share one buffer instead of
  // each copying the jar.
  auto client = std::make_shared<std::string>(read_file(game_stand_in_jar()));

  Json asset_index{{"objects", {{"minecraft/lang/fr_fr.json", {{"hash", sha1_hex(kAsset)}, {"size", std::string(kAsset).size()}}}}}};
  // Dumped once and kept as text. The hash, the size and the served body all come from this
  // string, so a difference in JSON formatting cannot break the check.
  std::string asset_index_text = asset_index.dump();

  // Starts from the fixture to keep its argument templates, then replaces the parts that would
  // lead to other downloads: libraries become an empty list, and client, asset index and logging
  // file point at the fake world.
  Json version = Json::parse(read_file(std::filesystem::path(ORVELLE_MOJANG_FIXTURES) / "1.21.1.json"));
  version["libraries"] = Json::array();
  version["downloads"] = {{"client", {{"sha1", sha1_hex(*client)}, {"size", client->size()}, {"url", base + "/v1/objects/client.jar"}}}};
  version["assetIndex"] = {{"id", "17"},
                           {"sha1", sha1_hex(asset_index_text)},
                           {"size", asset_index_text.size()},
                           {"totalSize", std::string(kAsset).size()},
                           {"url", base + "/v1/packages/17.json"}};
  version["logging"]["client"]["file"] = {{"id", "client-1.12.xml"},
                                          {"sha1", sha1_hex(kLogConfig)},
                                          {"size", std::string(kLogConfig).size()},
                                          {"url", base + "/v1/objects/client-1.12.xml"}};
  // Must follow the last edit of the version document, because the manifest publishes the SHA-1 of
  // this text. A field changed after this point would never reach the served version.
  std::string version_text = version.dump();
  Json manifest{{"latest", {{"release", kMinecraft}, {"snapshot", kMinecraft}}},
                {"versions", Json::array({Json{{"id", kMinecraft},
                                               {"type", "release"},
                                               {"url", base + "/v1/packages/1.21.1.json"},
                                               {"time", "2024-08-08T12:24:45+00:00"},
                                               {"releaseTime", "2024-08-08T12:24:45+00:00"},
                                               {"sha1", sha1_hex(version_text)},
                                               {"complianceLevel", 1}}})}};

  world.route("GET", "/mc/game/version_manifest_v2.json", [manifest](const FakeRequest&) { return FakeResponse::json(manifest); });
  world.route("GET", "/v1/packages/1.21.1.json", [version_text](const FakeRequest&) {
    return FakeResponse::text(version_text, 200, "application/json");
  });
  world.route("GET", "/v1/packages/17.json", [asset_index_text](const FakeRequest&) {
    return FakeResponse::text(asset_index_text, 200, "application/json");
  });
  world.route("GET", "/v1/objects/client.jar", [client](const FakeRequest&) { return bytes(*client); });
  world.route("GET", "/v1/objects/client-1.12.xml", [](const FakeRequest&) { return bytes(kLogConfig); });
  // Asset objects are addressed by hash, under a folder named by its first two digits: a hash
  // starting with "ab12" is served at /ab/ab12 and so on.
  world.route("GET", "/" + sha1_hex(kAsset).substr(0, 2) + "/" + sha1_hex(kAsset), [](const FakeRequest&) { return bytes(kAsset); });
  // One route answers for any pair of versions and builds the profile from the path: minecraft
  // 1.21.1 with loader 0.16.9 gives the id "fabric-loader-0.16.9-1.21.1", inheriting from 1.21.1.
  world.route("GET", "/v2/versions/loader/{minecraft}/{loader}/profile/json", [](const FakeRequest& request) {
    const std::string& minecraft = request.captures.at("minecraft");
    const std::string& loader = request.captures.at("loader");
    return FakeResponse::json(Json{{"id", "fabric-loader-" + loader + "-" + minecraft},
                                   {"inheritsFrom", minecraft},
                                   {"releaseTime", "2024-09-04T10:00:00+0000"},
                                   {"time", "2024-09-04T10:00:00+0000"},
                                   {"type", "release"},
                                   {"mainClass", std::string(kStandInMainClass)},
                                   {"arguments", {{"game", Json::array()}, {"jvm", Json::array({"-DFabricMcEmu= net.minecraft.client.main.Main "})}}},
                                   {"libraries", Json::array()}});
  });
  serve_mod_files(modpack);
}

void FakeGameInstall::serve_mod_files(const Json& modpack) {
  for (const auto& mod : modpack.at("mods")) {
    // Must stay byte for byte what the fake modpack hashed, prefix included. For a file "a.jar"
    // the body is "jar a.jar", 9 bytes. A document whose sha256 was made from other bytes gets a
    // route whose content does not match its address.
    std::string body = "jar " + mod.at("file").get<std::string>();
    world_.route("GET", "/modpack/files/" + mod.at("sha256").get<std::string>(), [body](const FakeRequest&) { return bytes(body); });
  }
}

}  // namespace orvelle::testkit
