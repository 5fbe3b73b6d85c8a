// The whole pipeline against the fake world: Mojang, Fabric and the community's files.
#include "install/install.hpp"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_record.hpp"
#include "install/downloads.hpp"
#include "install/resource_pack.hpp"
#include "kit/fake_community_files.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/fake_mojang.hpp"
#include "kit/stderr_capture.hpp"
#include "kit/temp_dir.hpp"

namespace orvelle {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

constexpr const char* kToken = "jeton-minecraft-de-test-0123456789";

// Holds a fake world with its Mojang and community files, a temporary folder and a parsed modpack.
// install() runs the real pipeline on them and may be called again on the same folder, which is
// how repairs and reruns are played. The helpers below change what the world serves before the
// next call.
class InstallTest : public ::testing::Test {
 public:
  // world_ is declared before mojang_ and files_, so it exists when they are built on it. The mods
  // are added to the JSON before it is parsed, which keeps modpack_json_ a full copy from which
  // tests can restore modpack_.
  explicit InstallTest(FakeGameOptions options = {})
      : world_(std::make_unique<FakeWorld>()), mojang_(*world_, options), files_(*world_) {
    world_->export_environment();
    mojang_.export_environment();
    modpack_json_ = sample_release_modpack();
    files_.add_modpack_mods(modpack_json_);
    modpack_ = *parse_modpack(write_json_compact(modpack_json_));
  }

  fs::path game() const { return dir_.path() / "game"; }

  // Each call forgets the earlier events and builds a new reporter and client, like a fresh start
  // of the launcher on whatever the game folder holds. lock_ guards events_ wherever it is used,
  // so the callback may come from another thread.
  Result<InstalledGame> install() {
    {
      std::lock_guard guard(lock_);
      events_.clear();
    }
    ProgressReporter reporter([this](const ProgressPayload& p) {
      std::lock_guard guard(lock_);
      events_.push_back(progress_payload_json(p));
      // With TRACE_PROGRESS set in the environment, each payload is also printed with a clock in
      // milliseconds, which wraps every 100 seconds.
      if (std::getenv("TRACE_PROGRESS")) fprintf(stderr, "%ld %s\n", (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count() % 100000, write_json_compact(progress_payload_json(p)).c_str());
    });
    HttpClient client = build_http_client();
    // A test may have destroyed world_ to play an outage; the address used then is one where no
    // server is expected.
    std::string api = world_ ? world_->base_url() : "https://127.0.0.1:1";
    InstallRequest request{game(), settings_, modpack_, api_base_.value_or(api), kToken};
    return ensure_installed(request, client, reporter);
  }

  // Returns a copy, so the caller can walk it without holding the lock.
  std::vector<Json> events() {
    std::lock_guard guard(lock_);
    return events_;
  }

  // The paths of game files and mods, in the order requested; requests for metadata are left out.
  // It reads world_, so it must not be called once a test has reset it.
  std::vector<std::string> downloads_seen() const {
    std::vector<std::string> paths;
    for (const auto& r : world_->requests())
      if (mojang_.is_file_path(r.path) || r.path.starts_with("/modpack/files/")) paths.push_back(r.path);
    return paths;
  }

  // With an error_code the iterator starts at its end if the folder cannot be opened, which gives
  // an empty list instead of an exception.
  std::vector<fs::path> partial_files() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_.path(), ec); it != fs::recursive_directory_iterator(); ++it)
      if (it->path().extension() == ".part") found.push_back(it->path());
    return found;
  }

  fs::path library(const std::string& relative) const { return game() / "libraries" / relative; }

  // The next version document names this asset index.
  void serve_asset_index_id(const std::string& id) {
    auto version = parse_json_strict(mojang_.version_text());
    (*version)["assetIndex"]["id"] = id;
    // The wildcard covers other addresses under /v1/packages/ too, such as the runtime manifest's.
    // `times` limits the change to one answer, so this relies on the version document being asked
    // for first.
    world_->script("GET", "/v1/packages/*", Scripted{.status = 200, .body = write_json_compact(*version), .times = 1});
  }

  // The next version document, changed by `change`.
  void serve_version_with(const std::function<void(Json&)>& change) {
    // Starts from the fake Mojang's own text each time, so changes made by successive calls do not
    // add up.
    auto version = parse_json_strict(mojang_.version_text());
    change(*version);
    world_->script("GET", "/v1/packages/*", Scripted{.status = 200, .body = write_json_compact(*version), .times = 1});
  }

  // From now on the runtime manifest holds `entries` besides the usual files.
  void serve_runtime_with(const Json& entries) {
    // An entry with a name already in the manifest replaces it; the others are added. The fake
    // Mojang's text stays as it was.
    auto manifest = parse_json_strict(mojang_.runtime_manifest_text());
    for (const auto& [name, entry] : entries.items()) (*manifest)["files"][name] = entry;
    // The address is still made from the sha1 of the unchanged text, because that is where the
    // install looks; only the body served there differs.
    std::string path = "/v1/packages/" + hex_encode(sha1(mojang_.runtime_manifest_text())) + "/manifest.json";
    // Drops the entries of an earlier call, along with any other script set so far, so a test must
    // set its further scripts after this.
    world_->clear_scripts();
    world_->script("GET", path, Scripted{.status = 200, .body = write_json_compact(*manifest)});
  }

  // A pointer rather than a plain member, so that a test can stop the world halfway and go on
  // using the rest of the fixture.
  std::unique_ptr<FakeWorld> world_;
  FakeMojang mojang_;
  FakeCommunityFiles files_;
  TempDir dir_;
  Json modpack_json_;
  Modpack modpack_;
  Settings settings_;
  std::optional<std::string> api_base_;
  std::mutex lock_;
  std::vector<Json> events_;
};

// Sixty assets, each delayed by 5 ms, keep many transfers open at once, so the limit on
// simultaneous requests is really put to the test.
class InstallWithSlowFiles : public InstallTest {
 protected:
  InstallWithSlowFiles() : InstallTest(FakeGameOptions{.asset_count = 60, .file_delay = std::chrono::milliseconds(5)}) {}
};

// `info` starts as zeros, so a file that cannot be read gives mode 0 and fails the comparison with
// 0755. stat follows links, so the mode is that of the target.
int mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return static_cast<int>(info.st_mode & 0777);
}

TEST_F(InstallWithSlowFiles, FreshInstallWritesTheTreeAndAnIntactRerunOnlyChecks) {
  // The maximum must cover the install alone, so whatever came before it is forgotten.
  world_->reset_max_requests_in_flight();
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().message;

  // The tree.
  fs::path runtime = game() / "runtime" / "java-runtime-delta";
  EXPECT_EQ(installed->java_executable, runtime / "bin" / "java");
  EXPECT_EQ(mode_of(runtime / "bin" / "java"), 0755);
  // Fails only when owner, group and others may all execute the file, as is wanted for bin/java.
  EXPECT_NE(mode_of(runtime / "release") & 0111, 0111);
  EXPECT_TRUE(fs::is_symlink(runtime / "legal" / "RELEASE"));
  EXPECT_EQ(fs::read_symlink(runtime / "legal" / "RELEASE"), "../release");
  EXPECT_TRUE(fs::is_regular_file(game() / "versions/1.21.1/1.21.1.jar"));
  EXPECT_TRUE(fs::is_regular_file(game() / "versions/1.21.1/1.21.1.json"));
  EXPECT_TRUE(fs::is_regular_file(game() / "versions/fabric-loader-0.16.9-1.21.1/fabric-loader-0.16.9-1.21.1.json"));
  EXPECT_TRUE(fs::is_regular_file(game() / "assets/indexes/17.json"));
  EXPECT_TRUE(fs::is_regular_file(game() / "assets/log_configs/client-1.12.xml"));
  EXPECT_TRUE(fs::is_regular_file(library("net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar")));
  EXPECT_TRUE(fs::is_regular_file(library("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar")));
  EXPECT_FALSE(fs::exists(library("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar")));
  // Both asm versions have the key org.ow2.asm:asm, so one stands in for the other: 9.7.1 opens
  // the class path checked below and 9.6 is not even downloaded.
  EXPECT_FALSE(fs::exists(library("org/ow2/asm/asm/9.6/asm-9.6.jar")));
  for (const auto& mod : modpack_.mods) EXPECT_TRUE(fs::is_regular_file(game() / "instance/mods" / mod.file)) << mod.file;
  for (const auto& config : modpack_.configs) EXPECT_EQ(read_file(game() / "instance/config" / config.path), config.content);
  for (const char* sub : {"java", "jna", "lwjgl", "netty"}) EXPECT_TRUE(fs::is_directory(game() / "natives/1.21.1" / sub));
  for (const char* copy : {"version_manifest.json", "java-runtimes.json", "java-java-runtime-delta.json"})
    EXPECT_TRUE(fs::is_regular_file(game() / "cache" / copy)) << copy;
  // Compared byte for byte: two spaces of indentation and no newline at the end.
  EXPECT_EQ(read_file(game() / "instance/installed.json"),
            "{\n  \"revision\": 12,\n  \"version\": \"2.4.0\",\n  \"minecraftVersion\": \"1.21.1\"\n}");
  // Installing the pack also switches it on: its zip is the single entry in the list of packs in
  // options.txt.
  EXPECT_EQ(read_file(game() / "instance/options.txt"), "resourcePacks:[\"file/orvelle.zip\"]\n");
  EXPECT_EQ(read_file(resource_pack_path(game())), files_.resource_pack());
  EXPECT_TRUE(partial_files().empty());

  // What the launch gets.
  EXPECT_EQ(installed->version_name, "fabric-loader-0.16.9-1.21.1");
  EXPECT_EQ(installed->version_type, "release");
  EXPECT_EQ(installed->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(installed->asset_index_id, "17");
  EXPECT_EQ(installed->natives_dir, game() / "natives/1.21.1");
  EXPECT_EQ(installed->class_path.front(), library("org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"));
  EXPECT_EQ(installed->class_path.back(), game() / "versions/1.21.1/1.21.1.jar");
  ASSERT_TRUE(installed->logging);
  EXPECT_EQ(installed->logging->path, game() / "assets/log_configs/client-1.12.xml");
  // The spaces after the "=" and at the end belong to the value. Trimming them, or splitting the
  // argument at them, would hand Java a class name as a separate argument.
  EXPECT_EQ(std::get<std::string>(installed->jvm_arguments.back()), "-DFabricMcEmu= net.minecraft.client.main.Main ");
  EXPECT_TRUE(installed->default_user_jvm_arguments.empty());  // 1.21.1 proposes none

  // The runtime's java really runs.
  std::string command = "'" + installed->java_executable.string() + "' -version >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);

  // Never more than 12 transfers at once, and the groups one after the other.
  EXPECT_LE(world_->max_requests_in_flight(), 12);
  auto seen = downloads_seen();
  // Gives a path the number of its group in the order of the pipeline: runtime 0, game 1, assets 2
  // and, for what is left, mods 3. If these numbers never go down from one request to the next, no
  // group started before the requests of the one ahead of it were over.
  auto group_of = [&](const std::string& path) {
    auto in = [&](const char* kind) { return std::ranges::count(mojang_.file_paths(kind), path) > 0; };
    if (in("runtime")) return 0;
    if (in("libraries") || in("maven") || in("client") || in("log")) return 1;
    if (in("assets")) return 2;
    return 3;
  };
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(group_of(seen[i - 1]), group_of(seen[i])) << seen[i];
  // The last request being for a mod shows that the pipeline went through to its last group.
  EXPECT_EQ(group_of(seen.back()), 3);

  // An intact re-run downloads nothing and reports exactly these steps.
  world_->clear_requests();
  ASSERT_TRUE(install());
  EXPECT_TRUE(downloads_seen().empty());
  std::vector<std::string> sent;
  for (const auto& e : events()) sent.push_back(write_json_compact(e));
  const std::string check = "{\"label\":\"Vérification du jeu\",\"percent\":";
  const std::string finish = "{\"label\":\"Finalisation\",\"percent\":";
  // The checks fill 0 to 15: the steps up to 9.0, then verify_groups with its four groups at 1.5
  // each, 10.5 to 15. With nothing to download, the final phase takes over at 15.0 and jumps to
  // 90.0. Adding, removing or moving a step anywhere in the pipeline changes this list.
  EXPECT_EQ(sent, (std::vector<std::string>{check + "0.0}", check + "1.0}", check + "3.0}", check + "5.0}", check + "7.0}",
                                            check + "9.0}", check + "10.5}", check + "12.0}", check + "13.5}", check + "15.0}",
                                            finish + "15.0}", finish + "90.0}", finish + "93.0}", finish + "96.0}"}));
}

TEST_F(InstallTest, RepairsOnlyWhatIsMissingAndPrunesStrayJars) {
  ASSERT_TRUE(install());
  fs::path lwjgl = library("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar");
  fs::remove(lwjgl);
  // Four strays: two jars, one of them in a subfolder with its extension in capitals, and two
  // files that are no jars. Pruning must reach into subfolders and ignore letter case, yet leave
  // other files and the emptied folder alone.
  write_file(game() / "instance/mods/ancien-mod-1.0.jar", "old");
  write_file(game() / "instance/mods/sous-dossier/AUTRE.JAR", "old");
  write_file(game() / "instance/mods/notes.txt", "à garder");
  write_file(game() / "instance/mods/x.jar.disabled", "à garder");
  world_->clear_requests();
  StderrCapture err;
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().message;
  // One request for the one missing file: everything else is judged from the disk and kept.
  EXPECT_EQ(downloads_seen(), std::vector<std::string>{"/libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar"});
  EXPECT_TRUE(fs::is_regular_file(lwjgl));
  EXPECT_FALSE(fs::exists(game() / "instance/mods/ancien-mod-1.0.jar"));
  EXPECT_FALSE(fs::exists(game() / "instance/mods/sous-dossier/AUTRE.JAR"));
  EXPECT_TRUE(fs::is_directory(game() / "instance/mods/sous-dossier"));
  EXPECT_TRUE(fs::exists(game() / "instance/mods/notes.txt"));
  EXPECT_TRUE(fs::exists(game() / "instance/mods/x.jar.disabled"));
  EXPECT_NE(err.text().find("[jeu] mod retiré (absent du modpack) : " + (game() / "instance/mods/ancien-mod-1.0.jar").string() + "\n"),
            std::string::npos);
  // Labels of a repair: the group that had something to fetch, then the end.
  std::vector<std::string> labels;
  // Runs of the same label are folded into one, which leaves the order of the phases. Groups with
  // nothing to fetch send no label at all.
  for (const auto& e : events())
    if (labels.empty() || labels.back() != e["label"]) labels.push_back(e["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"Vérification du jeu", "Téléchargement du jeu", "Finalisation"}));
}

TEST_F(InstallTest, RetriesAfterAFailedAttempt) {
  std::string asset = mojang_.file_paths("assets").front();
  // `times` at 1 spoils the first answer only; the second request gets the real file.
  world_->script("GET", asset, Scripted{.status = 503, .body = "busy", .times = 1});
  std::string client = mojang_.file_paths("client").front();
  // A body with other bytes fails on its digest and is fetched again.
  world_->script("GET", client, Scripted{.status = 200, .body = "not the client", .times = 1});
  StderrCapture err;
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().message;
  std::string url = world_->base_url() + asset;
  // The two faults are told apart in the log: a bad status is quoted as it came, while a full
  // answer with other bytes is reported by its digest.
  EXPECT_NE(err.text().find("[jeu] tentative 1 échouée pour " + url + " : HTTP 503 Service Unavailable\n"), std::string::npos);
  EXPECT_NE(err.text().find("[jeu] tentative 1 échouée pour " + world_->base_url() + client + " : empreinte inattendue ("),
            std::string::npos);
  EXPECT_EQ(world_->requests_to(asset).size(), 2u);
  EXPECT_TRUE(partial_files().empty());
}

TEST_F(InstallTest, ThreeFailedAttemptsEndTheInstallWithoutPartialFiles) {
  std::string asset = mojang_.file_paths("assets").front();
  // No `times` here, so each attempt meets the same 404.
  world_->script("GET", asset, Scripted{.status = 404, .body = "gone"});
  // Other transfers are still running when the last attempt fails.
  for (const auto& other : mojang_.file_paths("assets"))
    if (other != asset) world_->script("GET", other, Scripted{.delay = std::chrono::milliseconds(300)});
  StderrCapture err;
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "Un téléchargement a échoué. Vérifiez votre connexion et réessayez.");
  std::string url = world_->base_url() + asset;
  // The last failure is logged without "tentative", which marks the ones that were followed by
  // another try.
  EXPECT_NE(err.text().find("[jeu] " + url + " : HTTP 404 Not Found\n"), std::string::npos);
  EXPECT_NE(err.text().find("tentative 2 échouée pour " + url), std::string::npos);
  EXPECT_EQ(world_->requests_to(asset).size(), 3u);
  EXPECT_TRUE(partial_files().empty());
  // The record of what is installed must not appear after a failure, or it would announce a
  // version that is not complete.
  EXPECT_FALSE(fs::exists(game() / "instance/installed.json"));
  // The mods group never started.
  for (const auto& path : downloads_seen()) EXPECT_FALSE(path.starts_with("/modpack/files/")) << path;
}

TEST_F(InstallTest, AbandonedTransfersLeaveNoPartialFile) {
  auto assets = mojang_.file_paths("assets");
  // This asset fails for good after its attempts, which ends the pass while the slow transfers
  // below are still under way.
  world_->script("GET", assets[0], Scripted{.status = 404});
  // A body that arrives slowly is cut short when the pass is abandoned.
  for (std::size_t i = 1; i < assets.size(); ++i) {
    // The handler keeps its own copy of the bytes, since it is called long after this turn of the
    // loop has ended.
    std::string bytes = mojang_.files().at(assets[i]);
    world_->route("GET", assets[i], [bytes](const FakeRequest&) {
      FakeResponse r;
      r.content_type = "application/octet-stream";
      // Ten bytes go out first, so a transfer has begun when the pass is given up; the rest would
      // follow only 4 seconds later.
      r.pieces = {BodyPiece{bytes.substr(0, 10)}, BodyPiece{bytes.substr(10), 1, std::chrono::milliseconds(4000)}};
      return r;
    });
  }
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_TRUE(partial_files().empty());
}

TEST_F(InstallTest, AFinalFailureAbortsTheTransfersInFlight) {
  auto assets = mojang_.file_paths("assets");
  world_->script("GET", assets[0], Scripted{.status = 404});
  // One answer that never starts and one that stops after its first bytes, for minutes:
  // the failure ends the pass without waiting for either.
  constexpr auto kStall = std::chrono::minutes(3);
  // Between them the two stalls cover both places where a transfer can hang: waiting for the
  // answer to begin, and in the middle of its body. A failure must get through to either.
  world_->script("GET", assets[1], Scripted{.delay = kStall});
  std::string bytes = mojang_.files().at(assets[2]);
  world_->route("GET", assets[2], [bytes](const FakeRequest&) {
    FakeResponse r;
    r.content_type = "application/octet-stream";
    r.pieces = {BodyPiece{bytes.substr(0, 10)}, BodyPiece{bytes.substr(10), 1, kStall}};
    return r;
  });
  // The measured time covers the whole install, with the groups before the assets and the repeated
  // attempts at the 404, hence a bound of many seconds.
  auto started = std::chrono::steady_clock::now();
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "Un téléchargement a échoué. Vérifiez votre connexion et réessayez.");
  // Far below the stalls and below the client's 60 s silence limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(partial_files().empty());
}

TEST_F(InstallTest, NoRuntimeFileIsWrittenThroughALink) {
  fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::path runtime = game() / "runtime" / "java-runtime-delta";
  fs::create_directories(runtime);
  // "lib" belongs to the runtime folder by name but leads out of the game folder, so the runtime's
  // lib/modules would land in `elsewhere`.
  fs::create_directory_symlink(elsewhere, runtime / "lib");
  StderrCapture err;
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "Java n'a pas pu être installé.");
  // The player's message is a general one; the log must name the file that was refused.
  EXPECT_NE(err.text().find("lib/modules"), std::string::npos) << err.text();
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(InstallTest, RuntimeLinksNeverLeadAWriteOutOfTheGameFolder) {
  fs::path victim = dir_.path() / "outside" / "victim.txt";
  write_file(victim, "intact");
  fs::path runtime = game() / "runtime" / "java-runtime-delta";
  // Two links: "e" leads back to its own folder, so on disk every "e/" stays in the runtime
  // folder while on paper it goes one deeper, and the ".." after them climb to "/".
  std::string chain = "../", climb;
  // One "e/" and one "../" for each part of the runtime path, the root included. For
  // "/t/game/runtime/x" that makes five of each. On paper they cancel out; on disk "e/" goes
  // nowhere, so five ".." climb from a folder four levels deep to "/", where one too many changes
  // nothing.
  for (auto part = runtime.begin(); part != runtime.end(); ++part) {
    chain += "e/";
    climb += "../";
  }
  // The leading "../" goes from bin back to the runtime folder, where "e" is found.
  // relative_path() drops the victim's own "/", so that its path can follow the climb.
  serve_runtime_with({{"e", {{"type", "link"}, {"target", "."}}},
                      {"bin/tool.part", {{"type", "link"}, {"target", chain + climb + victim.relative_path().string()}}}});
  StderrCapture err;
  auto first = install();
  EXPECT_EQ(first ? "" : first.error().message, "Java n'a pas pu être installé.");

  // A later manifest lists bin/tool: its download goes to bin/tool.part.
  std::string tool = "served tool";
  world_->route("GET", "/tools/tool", [&](const FakeRequest&) { return FakeResponse::text(tool); });
  // This replaces the scripts of the first call, so the manifest now lists bin/tool and no longer
  // the two links.
  serve_runtime_with({{"bin/tool",
                       {{"type", "file"},
                        {"downloads",
                         {{"raw", {{"sha1", hex_encode(sha1(tool))}, {"size", tool.size()}, {"url", world_->base_url() + "/tools/tool"}}}}}}}});
  // Runs in the same game folder, so a link left at bin/tool.part by the first install would lie
  // exactly where this download writes.
  auto second = install();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(read_file(victim), "intact");
  EXPECT_FALSE(fs::is_symlink(runtime / "bin/tool"));
  EXPECT_EQ(read_file(runtime / "bin/tool"), tool);
  auto inside = fs::canonical(runtime);
  // Looks at all links on disk, those of the usual manifest included. Each is resolved for real,
  // through other links, before it is compared name by name with the runtime folder.
  for (const auto& entry : fs::recursive_directory_iterator(runtime))
    if (entry.is_symlink()) {
      auto leads_to = fs::weakly_canonical(entry.path());
      EXPECT_TRUE(std::ranges::mismatch(inside, leads_to).in1 == inside.end()) << entry.path() << " -> " << leads_to;
    }
}

// A NUL would cut a name short on its way to the system ("..\0x" is not "..", but the system
// reads ".."): no such name from a version document, the runtime or the modpack becomes a path.
TEST_F(InstallTest, NamesWithControlCharactersNeverBecomePaths) {
  using namespace std::string_literals;
  // Lies outside the game folder but within the temporary one, where the listings below would show
  // any file that got out.
  fs::path victim = dir_.path() / "outside" / "victim.txt";
  write_file(victim, "intact");
  std::string tool = "served tool";
  world_->route("GET", "/tools/tool", [&](const FakeRequest&) { return FakeResponse::text(tool); });
  Json tool_file = {{"type", "file"},
                    {"executable", true},
                    {"downloads",
                     {{"raw", {{"sha1", hex_encode(sha1(tool))}, {"size", tool.size()}, {"url", world_->base_url() + "/tools/tool"}}}}}};
  // Read by the system, this is three times "..". From game/runtime/java-runtime-delta,
  // game/instance/mods or game/instance/config, three steps up lead to the temporary folder, next
  // to `outside`. The `s` keeps the bytes after each NUL.
  const std::string climb = "..\0x/..\0x/..\0x/"s;
  // `arrange` puts one bad name into what the next install receives, either in a served document
  // or directly in modpack_.
  struct Case {
    const char* name;
    std::function<void(InstallTest&)> arrange;
  };
  const Case cases[] = {
      {"runtime file", [&](InstallTest& t) { t.serve_runtime_with({{climb + "outside/victim.txt", tool_file}}); }},
      {"runtime folder", [&](InstallTest& t) { t.serve_runtime_with({{"lib/\x01", {{"type", "directory"}}}}); }},
      {"runtime link", [&](InstallTest& t) { t.serve_runtime_with({{"lib/l\x7f", {{"type", "link"}, {"target", "x"}}}}); }},
      {"runtime component",
       [](InstallTest& t) { t.serve_version_with([](Json& v) { v["javaVersion"]["component"] = "..\0"s; }); }},
      {"version id", [&](InstallTest& t) { t.serve_version_with([&](Json& v) { v["id"] = "1.21.1\0/"s + climb; }); }},
      {"library path",
       [&](InstallTest& t) {
         // Each library gets the same path, so the case does not depend on which of them are
         // chosen for this system.
         t.serve_version_with([&](Json& v) {
           for (auto& library : v["libraries"]) library["downloads"]["artifact"]["path"] = climb + "victim.jar";
         });
       }},
      {"log configuration",
       [](InstallTest& t) {
         t.serve_version_with([](Json& v) { v["logging"]["client"]["file"]["id"] = "client\n.xml"s; });
       }},
      {"asset index", [](InstallTest& t) { t.serve_asset_index_id("17\xc2\x9b"s); }},
      {"mod file", [&](InstallTest& t) { t.modpack_.mods.front().file = climb + "victim.jar"; }},
      {"configuration file",
       [&](InstallTest& t) { t.modpack_.configs.push_back({climb + "victim.txt", "written", true}); }},
  };
  // The cases share one fixture and one game folder, so the end of the loop has to undo what
  // `arrange` changed.
  for (const auto& c : cases) {
    InstallTest& self = *this;
    c.arrange(self);
    StderrCapture err;
    auto installed = install();
    // "installé" stands in for the message when the install succeeds: the comparison then fails
    // with a readable text, and error() is not called on a result that has none.
    EXPECT_EQ(installed ? "installé" : installed.error().message, "Un fichier du jeu a un chemin invalide.") << c.name;
    EXPECT_NE(err.text().find("[jeu] chemin refusé : "), std::string::npos) << c.name;
    EXPECT_EQ(read_file(victim), "intact") << c.name;
    // Whole listings are compared, so a file written out there under any name is noticed, not just
    // a change to the victim.
    EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>({"game", "outside"})) << c.name;
    EXPECT_EQ(folder_names(victim.parent_path()), std::vector<std::string>({"victim.txt"})) << c.name;
    world_->clear_scripts();
    // The last two cases edit modpack_ itself, which clearing the scripts does not undo, so it is
    // parsed again from the JSON kept for that.
    modpack_ = *parse_modpack(write_json_compact(modpack_json_));
  }
}

// A name no file can have on this system (longer than a name may be once its download's
// ".part" is added, or naming no file at all) is refused as a path before anything is
// downloaded: never fetched three times and told as a connection problem.
TEST_F(InstallTest, NamesNoFileCanHaveAreRefusedBeforeAnyDownload) {
  // With ".part" added, `longest` fills NAME_MAX exactly and `too_long` passes it by one byte.
  // Both would fit as they stand, so it is the temporary name that sets the limit.
  const std::string longest(NAME_MAX - std::string_view(".part").size(), 'a');
  const std::string too_long = longest + "a";
  std::string tool = "served tool";
  world_->route("GET", "/tools/tool", [&](const FakeRequest&) { return FakeResponse::text(tool); });
  Json tool_file = {{"type", "file"},
                    {"downloads",
                     {{"raw", {{"sha1", hex_encode(sha1(tool))}, {"size", tool.size()}, {"url", world_->base_url() + "/tools/tool"}}}}}};
  // The path is copied into the returned function: the string it is given is a temporary, gone
  // before `arrange` is called.
  auto library_path = [](const std::string& path) {
    return [path](InstallTest& t) {
      t.serve_version_with([&](Json& v) {
        for (auto& library : v["libraries"]) library["downloads"]["artifact"]["path"] = path;
      });
    };
  };
  struct Case {
    const char* name;
    std::function<void(InstallTest&)> arrange;
  };
  const Case cases[] = {
      {"runtime file too long", [&](InstallTest& t) { t.serve_runtime_with({{"bin/" + too_long, tool_file}}); }},
      {"runtime file ending in /", [&](InstallTest& t) { t.serve_runtime_with({{"bin/tool/", tool_file}}); }},
      {"library file too long", library_path("org/" + too_long)},
      {"library folder too long", library_path(std::string(NAME_MAX + 1, 'o') + "/a.jar")},
      {"library path ending in /", library_path("org/a/")},
      {"client jar named after a long version id",
       [](InstallTest& t) {
         // Where NAME_MAX is 255, the id has 247 bytes and ".jar.part" adds 9, which makes 256.
         t.serve_version_with([](Json& v) { v["id"] = std::string(NAME_MAX - 8, 'v'); });  // with ".jar.part": one too many
       }},
      {"log configuration too long",
       [&](InstallTest& t) { t.serve_version_with([&](Json& v) { v["logging"]["client"]["file"]["id"] = too_long; }); }},
      {"asset named by a long hash",
       [](InstallTest& t) {
         // The version document gives a full address, while script() takes a path, so the world's
         // base address is cut off the front below.
         std::string url = (*parse_json_strict(t.mojang_.version_text()))["assetIndex"]["url"];
         // An asset's file is named by its hash. At NAME_MAX bytes the hash alone would be a valid
         // name, but it leaves no room for ".part".
         Json index = {{"objects", {{"icon.png", {{"hash", std::string(NAME_MAX, 'a')}, {"size", 1}}}}}};
         t.world_->script("GET", url.substr(t.world_->base_url().size()),
                          Scripted{.status = 200, .body = write_json_compact(index), .times = 1});
       }},
      {"mod file too long", [&](InstallTest& t) { t.modpack_.mods.front().file = too_long; }},
      {"mod file ending in /", [](InstallTest& t) { t.modpack_.mods.front().file = "mods/"; }},
  };
  for (const auto& c : cases) {
    InstallTest& self = *this;
    c.arrange(self);
    // Leaves only the requests of this case for the check that no file was asked for; the metadata
    // itself is still fetched.
    world_->clear_requests();
    StderrCapture err;
    auto installed = install();
    EXPECT_EQ(installed ? "installé" : installed.error().message, "Un fichier du jeu a un chemin invalide.") << c.name;
    EXPECT_NE(err.text().find("[jeu] chemin refusé : "), std::string::npos) << c.name;
    // A "tentative" line would mean that a transfer was tried and then repeated, when the name
    // alone already decides.
    EXPECT_EQ(err.text().find("tentative"), std::string::npos) << c.name << "\n" << err.text();
    EXPECT_TRUE(downloads_seen().empty()) << c.name;
    world_->clear_scripts();
    modpack_ = *parse_modpack(write_json_compact(modpack_json_));
  }
  // The longest name that still holds its ".part" is downloaded as any other.
  serve_runtime_with({{"bin/" + longest, tool_file}});
  // The other side of the limit: the same kind of entry with one byte less installs normally, so
  // the refusals above come from the length and not from the way the entry is served.
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(read_file(game() / "runtime/java-runtime-delta/bin" / longest), tool);
}

TEST_F(InstallTest, LinksPlantedAtTheCacheCopiesAreReplacedAndTheirTargetsLeftAlone) {
  const char* copies[] = {"version_manifest.json", "java-runtimes.json", "java-java-runtime-delta.json"};
  fs::path outside = dir_.path() / "outside";
  fs::create_directories(game() / "cache");
  // Each link sits at the very name the install gives its copy. Opening that name for writing
  // would go through it and change the file outside.
  for (const char* copy : copies) {
    write_file(outside / copy, "someone else's file");
    fs::create_symlink(outside / copy, game() / "cache" / copy);
  }
  ASSERT_TRUE(install());
  for (const char* copy : copies) {
    EXPECT_EQ(read_file(outside / copy), "someone else's file") << copy;
    // Reading the outside file is not enough: the link must be gone too, or the next install would
    // meet it again.
    EXPECT_FALSE(fs::is_symlink(game() / "cache" / copy)) << copy;
    EXPECT_TRUE(fs::is_regular_file(game() / "cache" / copy)) << copy;
  }
}

TEST_F(InstallTest, MetadataCopiesServeWhenTheWorldIsDown) {
  ASSERT_TRUE(install());
  // Stops the server. The game files of the first install are intact, so all the second one lacks
  // is its metadata, which it has to take from the copies kept on disk.
  world_.reset();
  StderrCapture err;
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().message;
  std::size_t lines = 0;
  // Counts the occurrences: each search starts one character past the last find, and npos ends the
  // loop.
  for (auto at = err.text().find("injoignable ("); at != std::string::npos; at = err.text().find("injoignable (", at + 1)) ++lines;
  // One line for each document that fell back to its copy. The number follows the pipeline:
  // fetching one more document with a kept copy would change it.
  EXPECT_EQ(lines, 6u);
  EXPECT_NE(err.text().find("), copie locale utilisée\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(game() / "instance/installed.json"));
}

TEST_F(InstallTest, OwnJavaSkipsTheRuntime) {
  // Nothing exists at this path and the install succeeds all the same: a java chosen by the player
  // is handed on as given, without a check here.
  settings_.javaPath = "/nulle/part/java";
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installed->java_executable, "/nulle/part/java");
  EXPECT_TRUE(world_->requests_to("/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json").empty());
  EXPECT_FALSE(fs::exists(game() / "runtime"));
  // 9.0 is the step that the intact rerun reports just before the group checks; it belongs to the
  // runtime, so it must not be sent when there is none to fetch.
  for (const auto& e : events()) EXPECT_NE(e["percent"], 9.0);
}

TEST_F(InstallTest, MetadataFailures) {
  // `message` must be exactly what the player is told, while `detail_part` need only occur
  // somewhere in the log.
  struct Case {
    const char* name;
    std::function<void(InstallTest&)> arrange;
    const char* message;
    std::string detail_part;
  };
  const std::string manifest_url = "/mc/game/version_manifest_v2.json";
  // First: no kept copy exists yet.
  const Case cases[] = {
      {"first install offline", [&](InstallTest& t) { t.world_->script("GET", manifest_url, Scripted{.cut_connection = true}); },
       "Impossible de récupérer les informations du jeu. Vérifiez votre connexion.", "/mc/game/version_manifest_v2.json : "},
      {"unknown version", [](InstallTest& t) { t.modpack_.minecraftVersion = "0.0-absente"; },
       "Minecraft 0.0-absente est introuvable chez Mojang.", "version absente du catalogue : 0.0-absente"},
      {"manifest not JSON", [&](InstallTest& t) { t.world_->script("GET", manifest_url, Scripted{.status = 200, .body = "<html>"}); },
       "Impossible de récupérer les informations du jeu. Vérifiez votre connexion.", "/mc/game/version_manifest_v2.json : "},
      {"version without assetIndex",
       [](InstallTest& t) {
         // Edits a parsed copy, so the document stays valid JSON and lacks nothing but the field
         // under test.
         auto version = parse_json_strict(t.mojang_.version_text());
         version->erase("assetIndex");
         std::string body = write_json_compact(*version);
         t.world_->script("GET", "/v1/packages/*", Scripted{.status = 200, .body = body, .times = 1});
       },
       "Les informations de Minecraft reçues sont incomplètes.", "champ absent : assetIndex"},
      {"asset index id climbing out", [](InstallTest& t) { t.serve_asset_index_id(".."); },
       "Un fichier du jeu a un chemin invalide.", "chemin refusé : ..\n"},
      {"empty asset index id", [](InstallTest& t) { t.serve_asset_index_id(""); },
       "Un fichier du jeu a un chemin invalide.", "chemin refusé : \n"},
  };
  // The cases share one game folder and their order counts: the first needs a folder without
  // copies, while later ones may find some. A manifest that is not JSON must fail even then.
  for (const auto& c : cases) {
    InstallTest& self = *this;
    c.arrange(self);
    StderrCapture err;
    auto installed = install();
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().message, c.message) << c.name;
    EXPECT_NE(err.text().find(c.detail_part), std::string::npos) << c.name << ": " << err.text();
    // Some scripts here have no `times` limit and would spoil the cases that follow; modpack_ is
    // restored for the case that changes its version.
    world_->clear_scripts();
    modpack_ = *parse_modpack(write_json_compact(modpack_json_));
  }
}

TEST_F(InstallTest, ABrokenResourcePackNeverFailsTheInstall) {
  // The pack's description fails on each request, so no pack ever reaches the disk.
  world_->script("GET", "/packs/resourcepacks/orvelle.json", Scripted{.status = 500});
  StderrCapture err;
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_NE(err.text().find("[resourcepack] pack non synchronisé (HTTP 500 Internal Server Error), copie locale conservée si elle existe\n"),
            std::string::npos);
  // options.txt must not name a pack that is not there, so it is not written at all, while
  // installed.json still records a finished install.
  EXPECT_FALSE(fs::exists(game() / "instance/options.txt"));
  EXPECT_TRUE(fs::exists(game() / "instance/installed.json"));
}

}  // namespace
}  // namespace orvelle
