/*
 * Checks the lists an install works from: game files, assets, Java runtime files and the class
 * path, all built from decoded version files, an asset index and an optional runtime manifest. The
 * tests give JSON to the decoders, pass the results with a host profile to the builder, then
 * compare URLs, paths and order. Bad paths or hashes make the whole build fail with a
 * player-facing message, while libraries that cannot be used or do not apply are just left out.
 */
#include "install/work_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "install/rules.hpp"
#include "kit/temp_dir.hpp"

namespace orvelle {
namespace {

const std::filesystem::path kGame = "/g";

VersionJson version(const std::string& json) {
  auto v = decode_version_json(json);
  EXPECT_TRUE(v) << (v ? "" : v.error());
  return *v;
}

VersionJson real_1_21_1() {
  return version(testkit::read_file(std::filesystem::path(ORVELLE_MOJANG_FIXTURES) / "1.21.1.json"));
}

// Keeps the list's order, so a comparison checks order as well as content.
std::vector<std::string> urls(const std::vector<DownloadItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.url);
  return out;
}

bool has_url_part(const std::vector<DownloadItem>& items, std::string_view part) {
  return std::ranges::any_of(items, [&](const DownloadItem& i) { return i.url.find(part) != std::string::npos; });
}

TEST(WorkLists, Real1211ForLinuxAndMac) {
  VersionJson minecraft = real_1_21_1();
  // One repository address ends with a slash and the other does not; both forms must be accepted.
  VersionJson fabric = version(R"({"id":"fabric-loader-0.16.9-1.21.1","mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient",
      "libraries":[{"name":"net.fabricmc:fabric-loader:0.16.9","url":"https://maven.example/"},
                   {"name":"org.ow2.asm:asm:9.7.1","url":"https://maven.example","sha1":"ab","size":5}]})");
  // "aabb" and "AABB" differ only in case and count as two hashes, hence three assets below.
  AssetIndex assets{{{"a", {"aabb", 3}}, {"b", {"AABB", 3}}, {"c", {"ccdd", 4}}}};
  // The same input goes through both profiles, so a difference between the lists comes from the
  // host alone.
  for (const HostProfile& host : {linux_host_profile(), macos_host_profile()}) {
    auto lists = build_game_work_lists(kGame, minecraft, fabric, assets, std::nullopt, "https://assets.example/", host);
    ASSERT_TRUE(lists);
    const auto& game = lists->game;
    bool linux = host.os_name == "linux";
    EXPECT_EQ(has_url_part(game, "natives-linux"), linux) << host.os_name;
    EXPECT_EQ(has_url_part(game, "natives-macos"), !linux) << host.os_name;
    EXPECT_EQ(has_url_part(game, "java-objc-bridge"), !linux);
    EXPECT_EQ(has_url_part(game, "linux-x86_64"), linux);
    EXPECT_FALSE(has_url_part(game, "natives-windows"));
    EXPECT_EQ(has_url_part(game, "linux-aarch_64"), linux);  // its rule names the system only
    // Fabric libraries first; the version's asm 9.6 is replaced by Fabric's 9.7.1.
    EXPECT_EQ(game[0].url, "https://maven.example/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar");
    // The Maven name becomes the path: dots in the group turn into folders, then come artifact,
    // version and artifact-version.jar.
    EXPECT_EQ(game[1].path, kGame / "libraries/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar");
    EXPECT_EQ(game[1].size, 5u);
    // The slash after the last asm keeps sibling artifacts such as asm-tree out of the count.
    EXPECT_EQ(std::ranges::count_if(game, [](auto& i) { return i.url.find("/org/ow2/asm/asm/") != std::string::npos; }), 1);
    // The client, then the log configuration, close the list; the class path ends with the client.
    ASSERT_GE(game.size(), 2u);
    EXPECT_EQ(game[game.size() - 2].path, kGame / "versions/1.21.1/1.21.1.jar");
    EXPECT_EQ(game.back().path, kGame / "assets/log_configs/client-1.12.xml");
    EXPECT_EQ(lists->class_path.back(), kGame / "versions/1.21.1/1.21.1.jar");
    // The log configuration is the one game file that is not on the class path, hence one entry
    // fewer.
    EXPECT_EQ(lists->class_path.size(), game.size() - 1);
    ASSERT_TRUE(lists->logging);
    // ${path} is still a placeholder here; the builder does not fill it in.
    EXPECT_EQ(lists->logging->argument, "-Dlog4j.configurationFile=${path}");
    // Assets with the same hash are listed once; upper-case hashes are used as they are.
    EXPECT_EQ(lists->assets.size(), 3u);
    // An asset's address is the base, the first two characters of the hash, then the whole hash,
    // with its case kept.
    EXPECT_TRUE(has_url_part(lists->assets, "https://assets.example/AA/AABB"));
    EXPECT_TRUE(lists->runtime.empty());
  }
}

TEST(WorkLists, Real1211ArgumentsForLinux) {
  VersionJson minecraft = real_1_21_1();
  // An empty second version adds nothing, so what follows is Mojang's list alone.
  auto combined = combine_arguments(minecraft, VersionJson{});
  std::vector<std::string> jvm;
  for (const auto& a : combined.jvm) {
    // Plain strings are taken as they are; a conditional entry adds all its values or none, judged
    // with no features set.
    if (auto* text = std::get_if<std::string>(&a)) jvm.push_back(*text);
    else if (rules_allow(std::get<Conditional>(a).rules, {}, linux_host_profile()))
      for (const auto& v : std::get<Conditional>(a).values) jvm.push_back(v);
  }
  EXPECT_EQ(std::ranges::count(jvm, "-XstartOnFirstThread"), 0);
  EXPECT_EQ(std::ranges::count(jvm, "-cp"), 1);
  EXPECT_EQ(std::ranges::count(jvm, "-Djava.library.path=${natives_directory}"), 1);
  EXPECT_EQ(std::ranges::count(jvm, "-Xss1M"), 0);  // x86 only
}

TEST(WorkLists, RuntimeFilesAndRefusals) {
  // Only bin/java qualifies: the others are a directory, a type spelled "File", a file without a
  // download and a link.
  auto manifest = decode_runtime_manifest(R"({"files":{
      "bin/java":{"type":"file","executable":true,"downloads":{"raw":{"url":"u1","sha1":"s","size":3}}},
      "bin":{"type":"directory"}, "lib/x":{"type":"File","downloads":{"raw":{"url":"u2"}}},
      "lib/y":{"type":"file"}, "link":{"type":"link","target":"bin/java"}}})");
  ASSERT_TRUE(manifest);
  VersionJson minecraft = version(R"({"id":"v","downloads":{"client":{"url":"c"}}})");
  // The source holds a pointer to the manifest, which therefore has to stay alive during the call.
  auto lists = build_game_work_lists(kGame, minecraft, {}, {}, RuntimeSource{kGame / "runtime/r", &*manifest}, "https://a");
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->runtime.size(), 1u);
  EXPECT_TRUE(lists->runtime[0].executable);
  EXPECT_EQ(lists->runtime[0].path, kGame / "runtime/r/bin/java");
  EXPECT_EQ(lists->runtime[0].digest.kind, ExpectedDigest::Kind::sha1);

  struct Refused {
    const char* minecraft;
    const char* assets;
    const char* message;
  };
  // Each path would leave its folder: "../x" and ".." climb out, and joining "/abs" to a path
  // replaces everything before it. The asset hashes "a" and "ag" are refused too, though the short
  // "aabb" is accepted above.
  const Refused refused[] = {
      {R"({"id":"v","downloads":{"client":{}},"libraries":[{"name":"a:b:c","downloads":{"artifact":{"path":"../x","url":"u"}}}]})",
       "{}", "Un fichier du jeu a un chemin invalide."},
      {R"({"id":"..","downloads":{"client":{}}})", "{}", "Un fichier du jeu a un chemin invalide."},
      {R"({"id":"v","downloads":{"client":{}},"logging":{"client":{"argument":"a","file":{"id":"/abs"}}}})", "{}",
       "Un fichier du jeu a un chemin invalide."},
      {R"({"id":"v","downloads":{"client":{}}})", R"({"objects":{"a":{"hash":"a","size":1}}})",
       "Les informations de Minecraft reçues sont incomplètes."},
      {R"({"id":"v","downloads":{"client":{}}})", R"({"objects":{"a":{"hash":"ag","size":1}}})",
       "Les informations de Minecraft reçues sont incomplètes."},
  };
  for (const auto& r : refused) {
    // The JSON itself decodes in these rows, so the refusal comes from the builder.
    auto lists = build_game_work_lists(kGame, version(r.minecraft), {}, *decode_asset_index(r.assets), std::nullopt, "https://a");
    ASSERT_FALSE(lists) << r.minecraft;
    EXPECT_EQ(lists.error().message, r.message);
  }
}

TEST(WorkLists, AColonNeverAddsClassPathEntries) {
  // Java splits the class path and the native library path at ":": "x.jar:/tmp/evil.jar" would
  // load a jar from outside the game folder.
  struct Case {
    // The name only labels a failure; minecraft and fabric are separate because a library path
    // from either must be checked.
    const char* name;
    const char* minecraft;
    const char* fabric;
    bool refused;
  } cases[] = {
      {"library path", R"({"id":"v","downloads":{"client":{}},"libraries":[{"name":"a:b:1","downloads":{"artifact":{"path":"a/b.jar:/tmp/evil.jar","url":"u"}}}]})",
       "{}", true},
      {"library path of the loader's profile", R"({"id":"v","downloads":{"client":{}}})",
       R"({"libraries":[{"name":"a:b:1","downloads":{"artifact":{"path":":/tmp/evil.jar","url":"u"}}}]})", true},
      {"version id", R"({"id":"1.21:/tmp/evil","downloads":{"client":{}}})", "{}", true},
      {"maven names, made of colons, give paths without one", R"({"id":"v","downloads":{"client":{}},"libraries":[{"name":"net.fabricmc:fabric-loader:0.16.9","url":"https://m"}]})",
       "{}", false},
      {"a logging file is no class path entry", R"({"id":"v","downloads":{"client":{}},"logging":{"client":{"argument":"a","file":{"id":"client:1.xml"}}}})",
       "{}", false},
  };
  // The version id counts because it names the client jar, which is on the class path. A colon in
  // a logging file's id is accepted, as that file stays off it.
  for (const auto& c : cases) {
    auto lists = build_game_work_lists(kGame, version(c.minecraft), version(c.fabric), {}, std::nullopt, "https://a");
    EXPECT_EQ(!lists, c.refused) << c.name;
    if (!lists) {
      EXPECT_EQ(lists.error().message, "Un fichier du jeu a un chemin invalide.") << c.name;
      // A refused build has no class path to look at.
      continue;
    }
    // Accepted rows are checked too: a Maven name's colons must have become separators in the
    // path.
    for (const auto& entry : lists->class_path) EXPECT_EQ(entry.native().find(':'), std::string::npos) << c.name;
  }
}

// "a:b" has no version and is dropped despite its complete download; "g:nourl:1" has no address to
// fetch from; the last one needs feature x, which is not set. None of them fails the build.
TEST(WorkLists, SkippedLibraries) {
  VersionJson minecraft = version(R"({"id":"v","downloads":{"client":{"url":"c"}},"libraries":[
      {"name":"a:b","downloads":{"artifact":{"path":"p","url":"u"}}},
      {"name":"g:nourl:1"},
      {"name":"g:slash:1","url":"https://m///"},
      {"name":"g:feature:1","url":"https://m","rules":[{"action":"allow","features":{"x":true}}]}]})");
  auto lists = build_game_work_lists(kGame, minecraft, {}, {}, std::nullopt, "https://a");
  ASSERT_TRUE(lists);
  // The three slashes ending the repository address shrink to one, and the client still comes
  // last.
  EXPECT_EQ(urls(lists->game), (std::vector<std::string>{"https://m/g/slash/1/slash-1.jar", "c"}));
}

}  // namespace
}  // namespace orvelle
