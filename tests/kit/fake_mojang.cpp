/*
 * Builds a whole installable game in one constructor, then answers requests from what it stored.
 * Each document carries the digest of what it points to, so the work runs from the inside out:
 * files, asset index, version document, then manifest; runtime files, runtime manifest, then
 * catalogue. File bytes go through add_file into files_, where file_answer and the Fabric profile
 * read them back. The document routes hold copies of their text, but the file and Fabric routes
 * capture `this`, so the object must stay in place for as long as the world may serve them.
 */
#include "kit/fake_mojang.hpp"

#include <cstdlib>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_record.hpp"
#include "kit/game_stand_in.hpp"
#include "kit/temp_dir.hpp"

namespace orvelle::testkit {
namespace {

constexpr const char* kCatalogueRoute = "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
constexpr const char* kAssetsPrefix = "/assets";
constexpr const char* kLibrariesPrefix = "/libraries";
constexpr const char* kMavenPrefix = "/maven";

std::string fixture(const char* name) { return read_file(std::filesystem::path(ORVELLE_MOJANG_FIXTURES) / name); }

std::string sha1_hex(const std::string& bytes) { return hex_encode(sha1(bytes)); }

// Bytes of a given length that differ from file to file.
std::string generated(const std::string& seed, std::size_t size) {
  // Whole lines are added until the size is reached, then the excess is cut: "asset 0" makes 8
  // bytes with its newline, so 20 bytes come from three copies (24) cut to 20. The newline lets
  // even an empty seed make progress. Two seeds must differ within the first `size` bytes, or
  // their files come out identical and share one digest.
  std::string out;
  out.reserve(size);
  while (out.size() < size) out += seed + "\n";
  out.resize(size);
  return out;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at each step and the loop would never
// end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

// Every Mojang host of the real documents answers from the world.
std::string rewrite_hosts(std::string text, const std::string& base) {
  // Libraries get a prefix of their own, which the wildcard route below relies on; the other three
  // hosts share the bare base and keep their paths.
  text = replace_all(std::move(text), "https://libraries.minecraft.net", base + kLibrariesPrefix);
  text = replace_all(std::move(text), "https://piston-meta.mojang.com", base);
  text = replace_all(std::move(text), "https://piston-data.mojang.com", base);
  text = replace_all(std::move(text), "https://launchermeta.mojang.com", base);
  return text;
}

std::string path_of(const std::string& url, const std::string& base) { return url.substr(base.size()); }

constexpr const char* kLogConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration status="WARN">
  <Appenders>
    <Console name="SysOut" target="SYSTEM_OUT"><PatternLayout pattern="[%d{HH:mm:ss}] [%t/%level]: %msg{nolookups}%n" /></Console>
  </Appenders>
  <Loggers><Root level="info"><AppenderRef ref="SysOut"/></Root></Loggers>
</Configuration>
)";

}  // namespace

// A candidate that does not exist sets `ec` instead of throwing, and the next one is tried. When
// none resolves, the plain path is returned all the same, so a missing Java shows up when the
// runtime is launched and not here.
std::filesystem::path FakeMojang::system_java() {
  for (const char* candidate : {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "/usr/bin/java"}) {
    std::error_code ec;
    auto resolved = std::filesystem::canonical(candidate, ec);
    if (!ec) return resolved;
  }
  return "/usr/bin/java";
}

// The base address is read once and written into documents before they are hashed, so the world's
// address must not change afterwards.
FakeMojang::FakeMojang(FakeWorld& world, FakeGameOptions options)
    : world_(world), options_(std::move(options)), base_(world.base_url()) {
  // Version document: the real one, its files replaced by generated ones.
  Json version = *parse_json_strict(rewrite_hosts(fixture("1.21.1.json"), base_));
  for (auto& library : version["libraries"]) {
    // A reference into `version`, so the assignments below edit the document itself. The real size
    // has to be read before it is overwritten, and the bytes are moved away last, after their
    // digest and length are taken.
    auto& artifact = library["downloads"]["artifact"];
    std::size_t size = options_.real_file_sizes ? artifact["size"].get<std::size_t>() : options_.library_size;
    std::string bytes = generated("jar " + library["name"].get<std::string>(), size);
    artifact["sha1"] = sha1_hex(bytes);
    artifact["size"] = bytes.size();
    add_file("libraries", path_of(artifact["url"].get<std::string>(), base_), std::move(bytes));
  }
  // The game's stand-in is the client: installed games can be launched.
  auto& client_ref = version["downloads"]["client"];
  std::string client = options_.real_file_sizes ? generated("client", client_ref["size"].get<std::size_t>())
                                                : read_file(game_stand_in_jar());
  client_ref["sha1"] = sha1_hex(client);
  client_ref["size"] = client.size();
  add_file("client", path_of(client_ref["url"].get<std::string>(), base_), client);
  auto& log_file = version["logging"]["client"]["file"];
  // The literal is turned into a string for the digest, the length and the stored file alike, so
  // all three describe the same bytes.
  log_file["sha1"] = sha1_hex(kLogConfig);
  log_file["size"] = std::string(kLogConfig).size();
  add_file("log", path_of(log_file["url"].get<std::string>(), base_), kLogConfig);

  // A synthetic asset index of the wanted size.
  Json objects = Json::object();
  std::vector<std::size_t> asset_sizes = options_.asset_sizes;
  // An explicit list wins over the count and size. With the defaults this makes 40 entries of 200
  // bytes; a count of 0 leaves the index with no objects.
  if (asset_sizes.empty()) asset_sizes.assign(options_.asset_count, options_.asset_size);
  for (std::size_t i = 0; i < asset_sizes.size(); ++i) {
    std::string bytes = generated("asset " + std::to_string(i), asset_sizes[i]);
    std::string hash = sha1_hex(bytes);
    objects["minecraft/sounds/ambient/cave/cave" + std::to_string(i) + ".ogg"] = Json{{"hash", hash}, {"size", bytes.size()}};
    // Assets are addressed by content: a hash starting with "ab" is served at /assets/ab/ followed
    // by the full hash. Assets with equal bytes share one path, and add_file keeps a single copy.
    add_file("assets", std::string(kAssetsPrefix) + "/" + hash.substr(0, 2) + "/" + hash, std::move(bytes));
  }
  // The index is turned into text once, and that same text is hashed, measured and served. Writing
  // it out again in another format would break the digest.
  asset_index_ = write_json_compact(Json{{"objects", objects}});
  version["assetIndex"]["sha1"] = sha1_hex(asset_index_);
  version["assetIndex"]["size"] = asset_index_.size();
  // Must come after the last change to `version`: the hash of this text goes into both its path
  // and the manifest entry.
  version_ = write_json_pretty(version);
  std::string version_path = "/v1/packages/" + sha1_hex(version_) + "/1.21.1.json";

  // The manifest: the real one, 1.21.1 pointing at the document above.
  Json manifest = *parse_json_strict(rewrite_hosts(fixture("version_manifest_v2.json"), base_));
  // Only the 1.21.1 entry is redirected. The others stay listed, but this class routes no version
  // document for them.
  for (auto& entry : manifest["versions"])
    if (entry["id"] == kVersion) {
      entry["url"] = base_ + version_path;
      entry["sha1"] = sha1_hex(version_);
    }
  manifest_ = write_json_compact(manifest);

  // A runtime whose java runs the system's JDK.
  std::string java = "#!/bin/sh\nexec '" + system_java().string() + "' \"$@\"\n";
  std::string release = "JAVA_VERSION=\"17\"\nIMPLEMENTOR=\"Orvelle fake world\"\n";
  std::string modules = generated("modules", 2048);
  Json files = Json::object();
  // Stores a runtime file and lists it under its name in the runtime. The path holds the digest
  // and the last part of the name, so "bin/java" is served at /v1/objects/{sha1}/java, while the
  // key in `files` keeps the folder.
  auto file_entry = [&](const std::string& name, const std::string& bytes, bool executable) {
    std::string path = "/v1/objects/" + sha1_hex(bytes) + "/" + std::filesystem::path(name).filename().string();
    add_file("runtime", path, bytes);
    files[name] = Json{{"type", "file"},
                       {"executable", executable},
                       {"downloads", {{"raw", {{"sha1", sha1_hex(bytes)}, {"size", bytes.size()}, {"url", base_ + path}}}}}};
  };
  files["bin"] = Json{{"type", "directory"}};
  file_entry("bin/java", java, true);
  files["lib"] = Json{{"type", "directory"}};
  file_entry("lib/modules", modules, false);
  file_entry("release", release, false);
  files["legal"] = Json{{"type", "directory"}};
  // The target is relative to the link's own folder: from legal/, "../release" leads to the
  // release file at the top of the runtime.
  files["legal/RELEASE"] = Json{{"type", "link"}, {"target", "../release"}};
  runtime_manifest_ = write_json_compact(Json{{"files", files}});
  std::string runtime_path = "/v1/packages/" + sha1_hex(runtime_manifest_) + "/manifest.json";

  Json catalogue = *parse_json_strict(rewrite_hosts(fixture("java-runtime-catalogue.json"), base_));
  // Both platforms get the same manifest, since the runtime is a shell script and not a native
  // program. The first entry listed for the component is the one changed.
  for (const char* platform : {"linux", "mac-os"}) {
    auto& entry = catalogue[platform][kRuntimeComponent][0]["manifest"];
    entry["url"] = base_ + runtime_path;
    entry["sha1"] = sha1_hex(runtime_manifest_);
    entry["size"] = runtime_manifest_.size();
  }
  catalogue_ = write_json_compact(catalogue);

  // Fabric's Maven files.
  fabric_maven_base_ = base_ + kMavenPrefix + "/";
  // fabric_profile_text looks these same paths up and throws when one is absent, so the two lists
  // must change together. The first element is a std::string, and the other two are wrapped to
  // give the list a single type.
  for (const std::string& coordinates :
       {"net/fabricmc/fabric-loader/" + options_.fabric_loader + "/fabric-loader-" + options_.fabric_loader + ".jar",
        std::string("net/fabricmc/intermediary/1.21.1/intermediary-1.21.1.jar"),
        std::string("org/ow2/asm/asm/9.7.1/asm-9.7.1.jar")})
    add_file("maven", std::string(kMavenPrefix) + "/" + coordinates, generated("maven " + coordinates, options_.library_size));

  // Each handler keeps its own copy of the text, so changing a member later would not change what
  // is served.
  auto text = [](std::string body) { return [body](const FakeRequest&) { return FakeResponse::text(body, 200, "application/json"); }; };
  world_.route("GET", "/mc/game/version_manifest_v2.json", text(manifest_));
  world_.route("GET", version_path, text(version_));
  world_.route("GET", path_of(version["assetIndex"]["url"].get<std::string>(), base_), text(asset_index_));
  world_.route("GET", kCatalogueRoute, text(catalogue_));
  world_.route("GET", runtime_path, text(runtime_manifest_));
  // Built anew for each request from the stored Maven files. Another game or loader version gets a
  // 400, not an empty profile.
  world_.route("GET", "/v2/versions/loader/{minecraft}/{loader}/profile/json", [this](const FakeRequest& request) {
    if (request.captures.at("minecraft") != kVersion || request.captures.at("loader") != options_.fabric_loader)
      return FakeResponse::text("no loader", 400);
    return FakeResponse::text(fabric_profile_text(), 200, "application/json");
  });
  // The wildcards only choose the handler; the lookup is by the full request path, so an unknown
  // file under a known prefix is still a 404.
  auto files_route = [this](const FakeRequest& request) { return file_answer(request); };
  world_.route("GET", std::string(kLibrariesPrefix) + "/*", files_route);
  world_.route("GET", std::string(kMavenPrefix) + "/*", files_route);
  world_.route("GET", std::string(kAssetsPrefix) + "/*", files_route);
  world_.route("GET", "/v1/objects/*", files_route);
}

// The first file stored at a path wins. A repeat changes neither the bytes nor the kind lists, so
// no path is listed twice, even when it is added again under another kind.
void FakeMojang::add_file(const std::string& kind, const std::string& path, std::string bytes) {
  if (files_.emplace(path, std::move(bytes)).second) kinds_[kind].push_back(path);
}

std::vector<std::string> FakeMojang::file_paths(const std::string& kind) const {
  auto it = kinds_.find(kind);
  return it == kinds_.end() ? std::vector<std::string>{} : it->second;
}

std::string FakeMojang::fabric_id() const { return "fabric-loader-" + options_.fabric_loader + "-" + kVersion; }

std::string FakeMojang::fabric_profile_text() const {
  Json libraries = Json::array();
  // Digest and size come from the bytes actually served. The url is the repository's root, ending
  // in a slash, and the client derives the rest from the name: "org.ow2.asm:asm:9.7.1" becomes
  // org/ow2/asm/asm/9.7.1/asm-9.7.1.jar.
  auto maven = [&](const std::string& name, const std::string& path) {
    const std::string& bytes = files_.at(std::string(kMavenPrefix) + "/" + path);
    libraries.push_back(Json{{"name", name}, {"url", fabric_maven_base_}, {"sha1", sha1_hex(bytes)}, {"size", bytes.size()}});
  };
  maven("org.ow2.asm:asm:9.7.1", "org/ow2/asm/asm/9.7.1/asm-9.7.1.jar");
  maven("net.fabricmc:intermediary:1.21.1", "net/fabricmc/intermediary/1.21.1/intermediary-1.21.1.jar");
  const std::string& l = options_.fabric_loader;
  maven("net.fabricmc:fabric-loader:" + l, "net/fabricmc/fabric-loader/" + l + "/fabric-loader-" + l + ".jar");
  // inheritsFrom ties the profile to the 1.21.1 document, so it lists just what Fabric adds or
  // replaces.
  return write_json_pretty(Json{{"id", fabric_id()},
                                {"inheritsFrom", kVersion},
                                {"releaseTime", "2024-11-12T12:00:00+0000"},
                                {"time", "2024-11-12T12:00:00+0000"},
                                {"type", "release"},
                                {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                                {"arguments", {{"game", Json::array()}, {"jvm", Json::array({"-DFabricMcEmu= net.minecraft.client.main.Main "})}}},
                                {"libraries", libraries}});
}

// The configured pause goes with the file's body, so a 404 is answered without it.
FakeResponse FakeMojang::file_answer(const FakeRequest& request) const {
  auto it = files_.find(request.path);
  if (it == files_.end()) return FakeResponse::text("Not Found", 404);
  FakeResponse answer;
  answer.content_type = "application/octet-stream";
  answer.pieces.push_back(BodyPiece{it->second, 1, options_.file_delay});
  return answer;
}

void FakeMojang::export_environment() const {
  ::setenv("ORVELLE_TEST_ASSETS_URL", (base_ + kAssetsPrefix).c_str(), 1);
}

}  // namespace orvelle::testkit
