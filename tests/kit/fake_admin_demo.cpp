/*
 * Builds the demo community that the fake administration service starts from: ten draft mods,
 * their configuration files, two publications, the histories, the servers, the resource pack and
 * the images. The demo_community() function assembles it from helpers private to this file;
 * nothing is read from disk or the network, so each call gives the same values. The draft mods
 * come first, because both publications are derived from them, digests included. The histories are
 * written by hand and repeat versions and mod counts of those publications, so a change to the
 * mods or to the left-out lists must be carried over there.
 */
#include "kit/fake_admin_demo.hpp"

#include <algorithm>

#include "core/crypto.hpp"
#include "core/encoding.hpp"

namespace orvelle::testkit {
namespace {

// Small 16:9 pictures in the community's colours (night blue, ochre, hall green).
std::string picture(int which) {
  // Built once, at the first call. Each length is given by hand because the data holds zero bytes:
  // a string made from the bare literal would stop at the first of them. Whoever replaces a
  // picture must correct its length too.
  static const std::string pictures[] = {
      std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x09\x08\x02\x00\x00\x00\xb4\x48\x3b\x65\x00\x00\x00\x13\x49\x44\x41\x54\x78\xda\x63\x50\xb2\x48\x22\x09\x31\x8c\x6a\x18\x14\x1a\x00\xf8\xdf\x69\xc1\xf2\xaa\x1b\x26\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 76),
      std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x09\x08\x02\x00\x00\x00\xb4\x48\x3b\x65\x00\x00\x00\x14\x49\x44\x41\x54\x78\xda\x63\x58\x55\xa1\x41\x12\x62\x18\xd5\x30\x28\x34\x00\x00\x36\x89\xb9\xa1\xb2\xe8\x5d\x97\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 77),
      std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x09\x08\x02\x00\x00\x00\xb4\x48\x3b\x65\x00\x00\x00\x13\x49\x44\x41\x54\x78\xda\x63\xb0\xc9\x73\x23\x09\x31\x8c\x6a\x18\x14\x1a\x00\x4a\x65\x87\x01\x52\xed\x40\xde\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 76),
  };
  // The index is not checked: `which` must be 0, 1 or 2. The caller gets its own copy.
  return pictures[which];
}

std::string jar(const std::string& file) { return "PK\x03\x04 " + file; }

// What a publication of these mods lists; `older` mods are listed at an earlier version.
Json published_mods(const std::vector<DemoMod>& mods, const std::vector<std::string>& left_out,
                    const std::map<std::string, std::string>& older = {}) {
  // Made an array from the start, so that leaving out every mod still yields an empty list.
  Json list = Json::array();
  for (const auto& mod : mods) {
    // Matches on the exact mod id; an id that no mod has is ignored without an error.
    if (std::ranges::find(left_out, mod.id) != left_out.end()) continue;
    // A mod absent from `older` keeps its draft version and is hashed from its draft bytes, so its
    // digest equals that of the draft file. An older one needs other bytes, made from id and
    // version: sodium at 0.5.11+mc1.21 is hashed as "sodium-0.5.11+mc1.21.jar", hence a digest
    // that differs from the draft's.
    auto earlier = older.find(mod.id);
    std::string version = earlier == older.end() ? mod.version : earlier->second;
    std::string bytes = earlier == older.end() ? mod.bytes : jar(mod.id + "-" + version + ".jar");
    list.push_back(Json{{"id", mod.id}, {"name", mod.name}, {"version", version},
                        {"sha256", hex_encode(sha256(bytes))}, {"audience", mod.audience}});
  }
  return list;
}

const std::vector<std::string> kMinecraft1211 = {"1.21", "1.21.1"};

// Each mod shows a different situation of the draft. Ids matter beyond this list: the dependencies
// below and the publications in demo_community() refer to them.
std::vector<DemoMod> demo_mods() {
  std::vector<DemoMod> mods;
  // This version decides two dependencies below: 0.105.0 satisfies orvelle (>=0.100.0) but not
  // voicechat (>=0.110.0), and even the 0.107.0 offered here would not.
  mods.push_back({.id = "fabric-api", .name = "Fabric API", .version = "0.105.0+1.21.1",
                  .file = "fabric-api-0.105.0+1.21.1.jar", .minecraft = "~1.21.1", .minecraft_ok = kMinecraft1211,
                  .update_channel = "any", .provides = {"fabric"}, .update_status = "update",
                  .latest = DemoLatest{"0.107.0+1.21.1", "release", {"1.21.1"}, "fabric-api-0.107.0+1.21.1.jar"}});
  mods.push_back({.id = "orvelle", .name = "Orvelle", .version = "2.3.0", .file = "orvelle-fabric-2.3.0.jar",
                  .minecraft = "1.21.1", .minecraft_ok = kMinecraft1211,
                  .depends = {{"fabric-api", ">=0.100.0", "0.100.0"}}, .update_status = "unknown"});
  // A beta is installed while the channel is "release", and the latest version is the finished
  // 0.6.0.
  mods.push_back({.id = "sodium", .name = "Sodium", .version = "0.6.0-beta.2+mc1.21.1",
                  .file = "sodium-fabric-0.6.0-beta.2+mc1.21.1.jar", .minecraft = "1.21.x", .minecraft_ok = kMinecraft1211,
                  .update_channel = "release", .update_status = "update",
                  .latest = DemoLatest{"0.6.0+mc1.21.1", "release", {"1.21", "1.21.1"}, "sodium-fabric-0.6.0+mc1.21.1.jar"}});
  // The status is "not-yet" because the latest version lists 1.21.3 and 1.21.4 only, while the
  // community plays 1.21.1.
  mods.push_back({.id = "voicechat", .name = "Simple Voice Chat", .version = "fabric-1.21.1-2.5.24",
                  .file = "voicechat-fabric-1.21.1-2.5.24.jar", .minecraft = "1.21.1", .minecraft_ok = kMinecraft1211,
                  .depends = {{"fabric-api", ">=0.110.0", "0.110.0"}}, .update_status = "not-yet",
                  .latest = DemoLatest{"fabric-1.21.3-2.5.26", "release", {"1.21.3", "1.21.4"}, "voicechat-fabric-1.21.3-2.5.26.jar"}});
  // Depends on indium, which is in the list but for the staff audience, whereas this mod sets no
  // audience of its own.
  mods.push_back({.id = "continuity", .name = "Continuity", .version = "3.0.0+1.21", .file = "continuity-3.0.0+1.21.jar",
                  .minecraft = "1.21.x", .minecraft_ok = kMinecraft1211,
                  .depends = {{"indium", "", ""}}, .update_status = "up-to-date"});
  mods.push_back({.id = "indium", .name = "Indium", .version = "1.0.35+mc1.21", .file = "indium-1.0.35+mc1.21.jar",
                  .audience = "staff", .minecraft = "1.21.x", .minecraft_ok = kMinecraft1211,
                  .update_status = "up-to-date"});
  // Names no Minecraft version at all and has no latest version: the case where compatibility is
  // unknown.
  mods.push_back({.id = "xaerominimap", .name = "Xaero's Minimap", .version = "24.5.0",
                  .file = "Xaeros_Minimap_24.5.0_Fabric_1.21.jar", .audience = "staff",
                  .update_channel = "any", .update_status = "none"});
  // Its dependency bendy-lib is not among the demo mods, which gives a missing dependency.
  mods.push_back({.id = "emotecraft", .name = "Emotecraft", .version = "2.4.7", .file = "emotecraft-for-MC1.21.1-2.4.7-fabric.jar",
                  .audience = "staff", .minecraft = "1.21.1", .minecraft_ok = kMinecraft1211,
                  .depends = {{"bendy-lib", ">=4.0.0", "4.0.0"}}, .update_status = "up-to-date"});
  mods.push_back({.id = "worldedit", .name = "WorldEdit", .version = "7.3.6", .file = "worldedit-mod-7.3.6.jar",
                  .audience = "host", .minecraft = "1.21.1", .minecraft_ok = kMinecraft1211,
                  .update_status = "update",
                  .latest = DemoLatest{"7.3.8-beta-01", "beta", {"1.21.1"}, "worldedit-mod-7.3.8-beta-01.jar"}});
  // Accepts 1.20.4 only, so it does not fit the community's 1.21.1, though its latest version
  // does. Both publications leave it out.
  mods.push_back({.id = "freecam", .name = "Freecam", .version = "1.2.4+mc1.20.4", .file = "freecam-fabric-1.2.4+mc1.20.4.jar",
                  .audience = "host", .minecraft = "1.20.4", .minecraft_ok = {"1.20.4"}, .update_status = "update",
                  .latest = DemoLatest{"1.3.0+mc1.21.1", "release", {"1.21.1"}, "freecam-fabric-1.3.0+mc1.21.1.jar"}});
  // Fills in the bytes once all the file names are set. This must happen before published_mods()
  // runs, since it hashes them.
  for (auto& mod : mods) mod.bytes = jar(mod.file);
  return mods;
}

std::map<std::string, std::string> demo_configs() {
  return {
      {"sodium-options.json",
       "{\n  \"quality\": {\n    \"weather_quality\": \"FAST\",\n    \"leaves_quality\": \"FANCY\"\n  },\n"
       "  \"advanced\": {\n    \"enable_memory_tracing\": false\n  }\n}\n"},
      {"continuity.toml",
       "# Textures connectées du hall et des chambres\nconnected_textures = true\nemissive_textures = true\n"
       "message_accueil = \"Bienvenue au château !\\nLes \\u00e9liminations ont lieu le dimanche.\"\n"
       "dossier_packs = \"C:\\\\Jeux\\\\Orvelle\\\\packs\"\n"},
      {"orvelle/orvelle-client.yml",
       "# Réglages du mod Orvelle côté client\nhud:\n  afficher_bloc: true\n  position: haut-droite\n"
       "api:\n  url: https://api.orvelle.fr\n  secret_token: \"remplacez-moi\"\n"},
      {"voicechat/voicechat-client.properties",
       "# Simple Voice Chat\nvoice_chat_volume=1.0\nmicrophone_amplification=1.0\nrecording_destination=voicechat_recordings\n"
       "denoiser=true\n"},
      {"zoomify.json", "{\n  \"initialZoom\": 4,\n  \"zoomInTime\": 0.5\n}\n"},
  };
}

}  // namespace

DemoCommunity demo_community() {
  DemoCommunity c;
  c.minecraft_version = "1.21.1";
  c.latest_fabric_loader = "0.16.9";
  c.mods = demo_mods();
  c.configs = demo_configs();
  // Lists eight of the ten mods, with sodium at an earlier version and a loader older than the
  // latest one. Against it, the draft therefore shows two added mods and one changed.
  c.release = DemoPublication{"1.4.2", "1.21.1", "0.16.5",
                              published_mods(c.mods, {"emotecraft", "freecam"}, {{"sodium", "0.5.11+mc1.21"}})};
  // Lists nine mods, all at their draft versions, so only freecam sets the draft's mods apart from
  // it.
  c.beta = DemoPublication{"1.5.0-beta.1", "1.21.1", "0.16.9", published_mods(c.mods, {"freecam"})};
  // Agrees with the ".1" that ends the beta version above.
  c.beta_counter = 1;
  c.revision = 14;
  // Newest first, with snapshots among the releases, so that a filter by type has something to
  // remove.
  c.minecraft_versions = Json::array({
      {{"id", "1.21.4"}, {"type", "release"}},   {{"id", "1.21.4-rc3"}, {"type", "snapshot"}},
      {{"id", "24w46a"}, {"type", "snapshot"}},  {{"id", "1.21.3"}, {"type", "release"}},
      {{"id", "1.21.2"}, {"type", "release"}},   {{"id", "24w40a"}, {"type", "snapshot"}},
      {{"id", "1.21.1"}, {"type", "release"}},   {{"id", "1.21"}, {"type", "release"}},
      {{"id", "1.20.6"}, {"type", "release"}},   {{"id", "1.20.4"}, {"type", "release"}},
  });
  // Newest first. The first two entries repeat the beta and the release above, and their mod
  // counts follow from the left-out lists: 10 - 1 = 9 and 10 - 2 = 8.
  c.history = Json::array({
      {{"version", "1.5.0-beta.1"}, {"channel", "beta"}, {"minecraftVersion", "1.21.1"},
       {"fabricLoaderVersion", "0.16.9"}, {"modCount", 9}, {"publishedAt", "2024-11-14T19:05:00Z"}},
      {{"version", "1.4.2"}, {"channel", "release"}, {"minecraftVersion", "1.21.1"},
       {"fabricLoaderVersion", "0.16.5"}, {"modCount", 8}, {"publishedAt", "2024-11-02T17:40:00Z"}},
      {{"version", "1.4.1"}, {"channel", "release"}, {"minecraftVersion", "1.21"},
       {"fabricLoaderVersion", "0.16.5"}, {"modCount", 8}, {"publishedAt", "2024-10-19T16:12:00Z"}},
  });
  // Covers notes on two lines, on one line, and null.
  c.launcher_history = Json::array({
      {{"version", "1.12.3"}, {"notes", "Correction de la reprise des paramètres.\nImages de connexion plus nettes."},
       {"publishedAt", "2024-11-10T10:00:00Z"}},
      {{"version", "1.12.0"}, {"notes", "Administration des serveurs depuis le launcher."}, {"publishedAt", "2024-10-28T09:30:00Z"}},
      {{"version", "1.11.4"}, {"notes", nullptr}, {"publishedAt", "2024-10-03T18:00:00Z"}},
  });
  // Three of the four combinations of the two flags, with addresses both with and without a port.
  c.servers = Json::array({
      {{"id", "srv-1"}, {"name", "Château"}, {"address", "play.orvelle.fr"}, {"restricted", false}, {"requiresLauncher", true}},
      {{"id", "srv-2"}, {"name", "Coulisses"}, {"address", "coulisses.orvelle.fr:25566"}, {"restricted", true},
       {"requiresLauncher", true}},
      {{"id", "srv-3"}, {"name", "Test"}, {"address", "127.0.0.1:25565"}, {"restricted", true}, {"requiresLauncher", false}},
  });
  c.plugin_pack_url = "http://play.orvelle.fr:8080/orvelle-pack.zip";
  // Reuses the plugin's address, which must therefore be set first.
  c.resourcepack = Json{{"mode", "auto"}, {"url", c.plugin_pack_url}};
  c.device_key = "Gb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=";
  c.login_images = {{"6745f0c2a1b3c4d5e6f70001.png", picture(0), "image/png"},
                    {"6745f0c2a1b3c4d5e6f70002.png", picture(1), "image/png"}};
  c.welcome_image = DemoImage{"6745f0c2a1b3c4d5e6f70003.png", picture(2), "image/png"};
  return c;
}

}  // namespace orvelle::testkit
