/*
 * Tries the download layer on real files in a temporary folder and, where bytes must travel, on a
 * FakeWorld server. DownloadItems sorted into DownloadGroups are judged on disk by check_file and
 * verify_groups, then fetched by download_groups; the tests read back the files, the request
 * counts and the log on stderr. Other tests cover the folders and links of a runtime manifest, and
 * the config files and mod items of a modpack. Where a world is used, its environment is exported
 * before build_http_client is called.
 */
#include "install/downloads.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <set>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_digest.hpp"
#include "install/modpack_files.hpp"
#include "kit/file_faults.hpp"
#include "kit/fake_world.hpp"
#include "kit/stderr_capture.hpp"
#include "kit/temp_dir.hpp"

namespace orvelle {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

// A size of 0 means "unknown". A given sha1 does not cost a file its place here, while a sha256
// that differs does.
TEST(Downloads, CheckFileKeepsByPresenceSizeAndSha256) {
  TempDir dir;
  fs::path file = dir.path() / "f";
  write_file(file, "abc");
  std::string sha256_hex = hex_encode(sha256("abc"));
  std::string upper = sha256_hex;
  // The capitals check that digests are compared without regard to letter case. The cast comes
  // first because toupper is undefined for a negative char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  using K = ExpectedDigest::Kind;
  // `kept` is the answer wanted from check_file: true means that the file on disk stays and needs
  // no download.
  struct Case {
    const char* name;
    ExpectedDigest digest;
    std::uint64_t size;
    fs::path path;
    bool kept;
  };
  // The file holds the 3 bytes "abc", so size 3 fits, 4 does not and 0 asks nothing. "00" could
  // never be a sha1, so keeping that file shows the digest was not compared. The row whose sha256
  // differs has size 0, which leaves the digest as the one reason to reject it.
  const Case cases[] = {
      {"size matches, no digest", {}, 3, file, true},
      {"size matches, wrong sha1 never computed", {K::sha1, "00"}, 3, file, true},
      {"other size", {}, 4, file, false},
      {"size unknown", {}, 0, file, true},
      {"sha256 matches in capitals", {K::sha256, upper}, 3, file, true},
      {"sha256 differs", {K::sha256, std::string(64, '0')}, 0, file, false},
      {"absent", {}, 0, dir.path() / "none", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_file(DownloadItem{c.digest, "u", c.path, {}, c.size, false}), c.kept) << c.name;
  // The expected value was computed from the bytes in memory, so reading the file must give the
  // same digest, in the same letter case as hex_encode.
  EXPECT_EQ(file_digest_hex(file, DigestKind::sha256), sha256_hex);
}

// The answer keeps the shape of the question: one group for each group given, in the same order
// and with the same label, even when nothing in it is missing.
TEST(Downloads, VerifyGroupsListsPerGroupWhatMustBeDownloaded) {
  TempDir dir;
  using K = ExpectedDigest::Kind;
  // Writes the file and returns its path, so that an item and the file it finds on disk are made
  // in one expression.
  auto file = [&](const std::string& name, const std::string& bytes) {
    write_file(dir.path() / name, bytes);
    return dir.path() / name;
  };
  // Braces evaluate their values from left to right, so the url reads path.filename() before
  // std::move(path) empties it. Ordinary function arguments would not promise that order.
  auto item = [](fs::path path, std::uint64_t size, ExpectedDigest digest = {}) {
    return DownloadItem{std::move(digest), "https://h/" + path.filename().string(), std::move(path), {}, size, false};
  };
  // In the first group "kept" has its 3 bytes, "short" has 2 of 3, "absent" is listed twice and
  // must come back once, and "any-size" passes by being there. The sha1 of forty zeros fits no
  // file used here, yet its file is kept because the size is right.
  std::vector<DownloadGroup> groups{
      {"Installation de Java",
       {item(file("kept", "abc"), 3), item(file("short", "ab"), 3), item(dir.path() / "absent", 5),
        item(dir.path() / "absent", 5), item(file("any-size", "abcdef"), 0)}},
      {"Téléchargement du jeu", {}},
      {"Ressources du jeu", {item(file("wrong-sha1-kept", "xyz"), 3, {K::sha1, std::string(40, '0')})}},
      {"Installation des mods", {}}};
  // More mods than digest readers, every other one damaged.
  std::set<std::string> damaged_mods;
  // The odd numbers 1 to 11 make six damaged mods. Their wanted digest is that of the bytes plus
  // "!" while the wanted size is the real one, so nothing but the sha256 can tell.
  for (int i = 0; i < 13; ++i) {
    std::string bytes = "mod " + std::to_string(i);
    std::string name = "mod" + std::to_string(i) + ".jar";
    std::string wanted = hex_encode(sha256(i % 2 == 0 ? bytes : bytes + "!"));
    if (i % 2 != 0) damaged_mods.insert(name);
    groups[3].items.push_back(item(file(name, bytes), bytes.size(), {K::sha256, wanted}));
  }
  groups[3].items.push_back(item(dir.path() / "mod-absent.jar", 4, {K::sha256, std::string(64, '0')}));
  damaged_mods.insert("mod-absent.jar");

  std::vector<float> percents;
  // A payload's percent is optional; those without one are passed over so that the list holds just
  // the numbers sent.
  ProgressReporter reporter([&](const ProgressPayload& p) {
    if (p.percent) percents.push_back(*p.percent);
  });
  auto missing = verify_groups(groups, reporter);
  ASSERT_EQ(missing.size(), 4u);
  auto names = [](const DownloadGroup& g) {
    std::vector<std::string> out;
    for (const auto& i : g.items) out.push_back(i.path.filename().string());
    return out;
  };
  for (std::size_t g = 0; g < 4; ++g) EXPECT_EQ(missing[g].label, groups[g].label);
  EXPECT_EQ(names(missing[0]), (std::vector<std::string>{"short", "absent"}));
  EXPECT_TRUE(missing[1].items.empty());
  EXPECT_TRUE(missing[2].items.empty());
  auto mods = names(missing[3]);
  // Compared as sets, because the order in which the digests are finished is not part of the
  // promise. The count on the next line catches a mod listed twice, which a set would hide.
  EXPECT_EQ(std::set<std::string>(mods.begin(), mods.end()), damaged_mods);
  EXPECT_EQ(mods.size(), damaged_mods.size());
  // The 4 is mod-absent.jar, skipped in the loop. Mods 1, 3, 5, 7 and 9 have 5 bytes and mod 11
  // has 6, which gives 25 + 6 + 4 = 35. With 3 for "short", counted at its full size rather than
  // the one byte it lacks, and 5 for "absent", the total is 43.
  std::uint64_t damaged_bytes = 4;
  for (const auto& i : missing[3].items)
    if (i.path.filename() != "mod-absent.jar") damaged_bytes += i.size;
  EXPECT_EQ(reporter.total(), 3 + 5 + damaged_bytes);
  // One step for each group, 1.5 apart and ending at 15; the empty group moves the bar on like the
  // others. These values are exact in binary, so the floats can be compared without a tolerance.
  EXPECT_EQ(percents, (std::vector<float>{10.5f, 12.0f, 13.5f, 15.0f}));
}

TEST(Downloads, RuntimeTreeFoldersAndLinks) {
  TempDir dir;
  // "taken" will find a regular file in its place and "nolink" has no target. Neither is an error:
  // the file stays and no link is made.
  auto manifest = decode_runtime_manifest(R"({"files":{
      "bin":{"type":"directory"}, "a/b":{"type":"directory"},
      "l1":{"type":"link","target":"bin"}, "sub/l2":{"type":"link","target":"../x"},
      "taken":{"type":"link","target":"bin"}, "nolink":{"type":"link"}}})");
  write_file(dir.path() / "taken", "a file");
  ASSERT_TRUE(materialize_runtime_tree(dir.path(), *manifest));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b"));
  // read_symlink gives the stored text, so this checks that targets stay relative, as written.
  // "sub" is listed nowhere as a folder, so its link also shows that parents are created, and
  // "../x" that a target need not exist.
  EXPECT_EQ(fs::read_symlink(dir.path() / "l1"), "bin");
  EXPECT_EQ(fs::read_symlink(dir.path() / "sub/l2"), "../x");
  // symlink_status looks at the entry itself; plain is_regular_file would also accept a link
  // leading to a file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "taken")));
  // A dangling link counts as existing here, whereas fs::exists on the path would follow it and
  // see nothing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "nolink")));
  // The manifest decodes although its name climbs out: the refusal comes from
  // materialize_runtime_tree.
  auto refused = decode_runtime_manifest(R"({"files":{"../evil":{"type":"directory"}}})");
  EXPECT_FALSE(materialize_runtime_tree(dir.path(), *refused));
}

// A target may lead neither out of the runtime folder nor to the link's own folder or one above
// it. Such a loop makes a path deeper on paper than on disk, so the ".." after it climb further
// than the text suggests.
TEST(Downloads, RuntimeLinksStayInsideTheRuntimeFolder) {
  struct Case {
    const char* name;
    const char* files;
    const char* refused;  // the link that must not stay
  };
  // For "lib/extra", "../../x" goes from lib to the runtime folder and then out of it. For "l",
  // "bin/../../x" goes one down and two up, ending one above. The chains need two links, since
  // what the first one means changes once the second is made.
  const Case cases[] = {
      {"absolute target", R"({"lib/extra":{"type":"link","target":"/tmp"}})", "lib/extra"},
      {"target climbing out", R"({"lib/extra":{"type":"link","target":"../../x"}})", "lib/extra"},
      {"target climbing out midway", R"({"l":{"type":"link","target":"bin/../../x"}})", "l"},
      {"target of the folder above", R"({"l":{"type":"link","target":".."}})", "l"},
      {"link to its own folder", R"({"e":{"type":"link","target":"."}})", "e"},
      {"link to a folder above inside", R"({"a/b/up":{"type":"link","target":"../../a"}})", "a/b/up"},
      // Made first, "p" stays inside while "q/r" is no link; "q/r" then leads one folder up.
      {"chain made in order", R"({"p":{"type":"link","target":"q/r/../../z"},"q/r":{"type":"link","target":"../s"}})", "p"},
      {"chain through a link to its own folder",
       R"({"bin/tool.part":{"type":"link","target":"../e/e/../../../x"},"e":{"type":"link","target":"."}})", "e"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that no link left by one changes the next. The runtime folder
    // sits one level down, which keeps a short climb within the temporary folder.
    TempDir dir;
    fs::create_directories(dir.path() / "runtime");
    auto manifest = decode_runtime_manifest(std::string(R"({"files":)") + c.files + "}");
    ASSERT_TRUE(manifest) << c.name;
    StderrCapture err;
    auto made = materialize_runtime_tree(dir.path() / "runtime", *manifest);
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error().message, "Java n'a pas pu être installé.") << c.name;
    // is_symlink examines the entry without following it, so a link whose target does not exist is
    // found as well.
    EXPECT_FALSE(fs::is_symlink(dir.path() / "runtime" / c.refused)) << c.name;
    // Resolved first, because the temporary folder may itself be reached through a link and would
    // then never match the resolved targets.
    auto inside = fs::weakly_canonical(dir.path() / "runtime");
    // By default the iterator lists links to folders without entering them, so a loop cannot make
    // it run on.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "runtime"))
      if (entry.is_symlink()) {
        auto leads_to = fs::weakly_canonical(entry.path());
        // mismatch compares name by name, and using up `inside` means the target is that folder or
        // lies beneath it. Comparing strings would also accept a neighbour such as "runtime2".
        EXPECT_TRUE(std::ranges::mismatch(inside, leads_to).in1 == inside.end()) << c.name << ": " << entry.path();
      }
  }
  // Nothing is made beneath a link found on disk, even one pointing inside.
  TempDir dir;
  fs::path runtime = dir.path() / "runtime";
  fs::create_directories(runtime / "real");
  // "lib" leads to "real", inside the runtime folder, so "lib/sub" would stay within bounds and
  // still has to be refused. "real" being empty at the end shows that nothing went through.
  fs::create_directory_symlink("real", runtime / "lib");
  for (const char* entry : {R"({"lib/sub":{"type":"directory"}})", R"({"lib/l":{"type":"link","target":"x"}})"}) {
    auto manifest = decode_runtime_manifest(std::string(R"({"files":)") + entry + "}");
    EXPECT_FALSE(materialize_runtime_tree(runtime, *manifest)) << entry;
  }
  EXPECT_TRUE(fs::is_empty(runtime / "real"));
}

TEST(Downloads, NoFileIsWrittenThroughALink) {
  FakeWorld world;
  world.export_environment();
  TempDir dir;
  std::string bytes = "served bytes";
  world.route("GET", "/f", [&](const FakeRequest&) { return FakeResponse::text(bytes); });
  fs::path outside = dir.path() / "outside";
  write_file(outside / "partial", "intact");
  write_file(outside / "destination", "intact");
  fs::create_directories(outside / "folder");
  fs::path runtime = dir.path() / "runtime";
  fs::create_directories(runtime / "bin");
  // Links wait at both names a download uses: the ".part" name it writes to first and the final
  // name. Following either would overwrite a file in `outside`.
  fs::create_symlink(outside / "partial", runtime / "bin/tool.part");
  fs::create_symlink(outside / "destination", runtime / "bin/tool");
  fs::create_symlink(outside / "partial", dir.path() / "plain.part");
  fs::create_directory_symlink(outside / "folder", runtime / "lib");
  // The last field names the folder beneath which the path must not pass through a link. "plain"
  // gives none, and still must not be written through the link at its ".part" name.
  auto item = [&](fs::path path, fs::path beneath) {
    return DownloadItem{{}, world.base_url() + "/f", std::move(path), {}, bytes.size(), false, std::move(beneath)};
  };
  ProgressReporter reporter([](const ProgressPayload&) {});
  StderrCapture err;
  auto done = download_groups({{"g", {item(runtime / "bin/tool", runtime), item(dir.path() / "plain", {})}}},
                              build_http_client(), reporter);
  ASSERT_TRUE(done) << done.error().message;
  // Both checks are needed: reading through a link could show the right bytes too, so the entry
  // itself must have become a regular file.
  for (const auto& path : {runtime / "bin/tool", dir.path() / "plain"}) {
    EXPECT_FALSE(fs::is_symlink(path)) << path;
    EXPECT_EQ(read_file(path), bytes) << path;
  }
  // Beneath the runtime folder, a folder that is a link is never entered.
  EXPECT_FALSE(download_groups({{"g", {item(runtime / "lib/modules", runtime)}}}, build_http_client(), reporter));
  EXPECT_EQ(read_file(outside / "partial"), "intact");
  EXPECT_EQ(read_file(outside / "destination"), "intact");
  EXPECT_TRUE(fs::is_empty(outside / "folder"));
}

TEST(Downloads, WhatIsNoRegularFileAtATargetIsDownloadedAgainWithoutWaiting) {
  // A FIFO would hold the check until something wrote into it; the others would pass for a
  // file of any size.
  FakeWorld world;
  world.export_environment();
  TempDir dir;
  std::string bytes = "served bytes";
  world.route("GET", "/f", [&](const FakeRequest&) { return FakeResponse::text(bytes); });
  ASSERT_EQ(::mkfifo((dir.path() / "by-digest").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir.path() / "any-size").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", dir.path() / "device");
  fs::create_directory(dir.path() / "folder");
  auto item = [&](const char* name, ExpectedDigest digest) {
    return DownloadItem{std::move(digest), world.base_url() + "/f", dir.path() / name, {}, 0, false};
  };
  // Size 0 throughout leaves the size out of the decision. The digest is that of the served bytes,
  // so the item fails now for what it is on disk and passes once downloaded.
  const std::vector<DownloadItem> replaced{item("by-digest", {ExpectedDigest::Kind::sha256, hex_encode(sha256(bytes))}),
                                           item("any-size", {}), item("device", {})};
  // "folder" is checked with the rest but left out of the download, because a file cannot be
  // renamed over a folder.
  std::vector<DownloadItem> items = replaced;
  items.push_back(item("folder", {}));
  ProgressReporter reporter([](const ProgressPayload&) {});
  std::vector<DownloadGroup> missing;
  // Both ways of checking run inside waited_on_fifo, which must answer false: opening a pipe for
  // reading normally blocks until a writer comes.
  EXPECT_FALSE(waited_on_fifo(dir.path() / "by-digest", [&] {
    for (const auto& i : items) EXPECT_FALSE(check_file(i)) << i.path;
    missing = verify_groups({{"g", items}}, reporter);
  }));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].items.size(), items.size());
  ASSERT_TRUE(download_groups({{"g", replaced}}, build_http_client(), reporter));
  for (const auto& i : replaced) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(i.path))) << i.path;
    EXPECT_EQ(read_file(i.path), bytes) << i.path;
  }
}

// The last field of a ConfigFile is the force flag. Without it a file already there keeps the
// player's text; with it the modpack's text wins. An absent file is created either way, with its
// folders.
TEST(ModpackFiles, ConfigFilesRespectForce) {
  TempDir dir;
  fs::path config = dir.path() / "instance/config";
  write_file(config / "kept.txt", "changé par le joueur");
  write_file(config / "same.txt", "x=1\n");
  write_file(config / "forced.txt", "ancien");
  // A reader holding the old file keeps it whole: the new one is written beside and renamed.
  fs::create_hard_link(config / "forced.txt", dir.path() / "forced.before");
  // Taken before the write: the same time afterwards shows that a forced file already holding the
  // wanted text is not written again.
  auto same_time = fs::last_write_time(config / "same.txt");
  std::vector<ConfigFile> configs{{"kept.txt", "x=0\n", false},
                                  {"same.txt", "x=1\n", true},
                                  {"forced.txt", "nouveau", true},
                                  {"nouveau/dossier/a.json", "{}", false}};
  ASSERT_TRUE(write_config_files(dir.path(), configs));
  EXPECT_EQ(read_file(config / "kept.txt"), "changé par le joueur");
  EXPECT_EQ(fs::last_write_time(config / "same.txt"), same_time);
  EXPECT_EQ(read_file(config / "forced.txt"), "nouveau");
  EXPECT_EQ(read_file(dir.path() / "forced.before"), "ancien");
  // The exact listing also shows that no temporary file stays beside the written ones.
  EXPECT_EQ(folder_names(config), (std::vector<std::string>{"forced.txt", "kept.txt", "nouveau", "same.txt"}));
  EXPECT_EQ(read_file(config / "nouveau/dossier/a.json"), "{}");
  auto refused = write_config_files(dir.path(), {{"../evil", "x", true}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Un fichier du jeu a un chemin invalide.");
}

TEST(ModpackFiles, ModItemsAreFetchedByDigestWithTheBearer) {
  Modpack modpack;
  // Two mods share one digest but not one file name. The url comes from the digest and the path
  // from the name, so both get the same address and each its own file.
  modpack.mods = {{"a", "A", "1", "a.jar", "ABCDEF", 10}, {"b", "B", "1", "b.jar", "ABCDEF", 10}};
  auto items = build_mod_items("/g", modpack, "https://api", "jeton");
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[1].url, "https://api/modpack/files/ABCDEF");
  EXPECT_EQ((*items)[1].path, "/g/instance/mods/b.jar");
  EXPECT_EQ((*items)[1].bearer, "jeton");
  EXPECT_EQ((*items)[1].digest.kind, ExpectedDigest::Kind::sha256);
  StderrCapture err;
  // A mods folder that does not exist is no error: there is nothing to prune.
  EXPECT_EQ(prune_stray_mods("/nowhere", "/nowhere", {}), std::error_code());
}

}  // namespace
}  // namespace orvelle

namespace orvelle {
namespace {

// Answers `faulty` for the first `times` requests, then the bytes.
testkit::RouteHandler failing_then(std::string bytes, int times, std::function<testkit::FakeResponse()> faulty) {
  // The handler may be copied, and its copies must go on counting together, hence the shared
  // pointer; the atomic lets requests be answered from several threads. fetch_add returns the
  // count before adding, so with `times` at 2 requests 0 and 1 get `faulty` and request 2 gets the
  // bytes.
  auto count = std::make_shared<std::atomic<int>>(0);
  return [=](const testkit::FakeRequest&) {
    if (count->fetch_add(1) < times) return faulty();
    testkit::FakeResponse r;
    r.content_type = "application/octet-stream";
    r.pieces.push_back({bytes});
    return r;
  };
}

TEST(Downloads, TransportFaultsAreRetriedAndLeaveNothingBehind) {
  testkit::FakeWorld world;
  world.export_environment();
  testkit::TempDir dir;
  std::string bytes(50000, 'x');
  std::string sha1_hex = hex_encode(sha1(bytes));
  // Sends 1000 of the 50000 bytes and drops the connection. not_the_file below is the other kind
  // of fault: a complete answer with status 200 whose bytes do not fit the digest.
  auto cut = [&] {
    testkit::FakeResponse r;
    r.pieces = {{bytes.substr(0, 1000)}};
    r.cut_after_pieces = true;
    return r;
  };
  auto not_the_file = [&] { return testkit::FakeResponse::text("autre chose", 200); };
  world.route("GET", "/cut", failing_then(bytes, 1, cut));
  // Two bad answers leave the third attempt, the last one allowed, to succeed.
  world.route("GET", "/corrupt", failing_then(bytes, 2, not_the_file));
  world.route("GET", "/slow", [&](const testkit::FakeRequest&) {
    testkit::FakeResponse r;
    // Five slices of 10000 bytes add up to the 50000, each with a 50 ms delay.
    for (int i = 0; i < 5; ++i) r.pieces.push_back({bytes.substr(i * 10000, 10000), 1, std::chrono::milliseconds(50)});
    return r;
  });
  // Without the exact header the answer is 401, so this item can arrive only if its bearer was
  // sent.
  world.route("GET", "/token", [&](const testkit::FakeRequest& request) {
    if (request.header("Authorization") != "Bearer jeton") return testkit::FakeResponse::text("", 401);
    return testkit::FakeResponse::text(bytes);
  });
  std::vector<DownloadItem> items;
  for (const char* name : {"cut", "corrupt", "slow", "token"})
    items.push_back({{ExpectedDigest::Kind::sha1, sha1_hex}, world.base_url() + "/" + name, dir.path() / name / "f.bin",
                     std::string(name) == "token" ? std::optional<std::string>("jeton") : std::nullopt, bytes.size(),
                     std::string(name) == "slow"});
  ProgressReporter reporter([](const ProgressPayload&) {});
  testkit::StderrCapture err;
  auto done = download_groups({{"g", items}}, build_http_client(), reporter);
  ASSERT_TRUE(done) << done.error().message;
  for (const auto& item : items) EXPECT_EQ(testkit::read_file(item.path), bytes) << item.url;
  // The mask keeps the owner's execute bit alone; "slow" is the one item flagged executable.
  EXPECT_EQ(std::filesystem::status(dir.path() / "slow/f.bin").permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
  EXPECT_EQ(world.requests_to("/cut").size(), 2u);
  EXPECT_EQ(world.requests_to("/corrupt").size(), 3u);
  EXPECT_NE(err.text().find("[jeu] tentative 2 échouée pour " + world.base_url() + "/corrupt : empreinte inattendue ("),
            std::string::npos);
  // Four files of 50000 bytes make 200000. "cut" and "corrupt" also received bytes in their failed
  // attempts, which must not stay in the count.
  EXPECT_EQ(reporter.received(), static_cast<std::int64_t>(4 * bytes.size()));
  for (auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

}  // namespace
}  // namespace orvelle
