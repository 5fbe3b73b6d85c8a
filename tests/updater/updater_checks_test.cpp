/*
 * Runs the updater's building blocks one at a time, from the update server's answer through
 * signatures and archive listing to the unpacked tree, its signed manifest and the journal on
 * disk. Each test makes its own input, in memory or in a temporary folder, so no test depends on
 * another having run. Most of the functions called return either a value or an error, and the
 * tests compare the error text itself, mostly in French. Rewording a message or changing a file
 * format therefore breaks a test here, even when the decision behind it stays the same.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/encoding.hpp"
#include "kit/fake_updates.hpp"
#include "kit/temp_dir.hpp"
#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/installer.hpp"
#include "updater/minisign.hpp"
#include "updater/txn_journal.hpp"
#include "updater/update_check.hpp"
#include "updater/update_log.hpp"
#include "updater/versions.hpp"

namespace orvelle {
namespace {

using testkit::MinisignSigner;
using testkit::TarEntry;
using testkit::TempDir;
namespace fs = std::filesystem;

TEST(UpdateLog, TimestampsAreUtcCivilDates) {
  EXPECT_EQ(format_utc_timestamp(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(format_utc_timestamp(951'782'400'000), "2000-02-29 00:00:00 UTC");
  // The last 999 milliseconds are dropped, not rounded: the second stays 02.
  EXPECT_EQ(format_utc_timestamp(1'741'338'302'999), "2025-03-07 09:05:02 UTC");
}

TEST(UpdateLog, RotatesOnlyAboveTheLimit) {
  TempDir dir;
  UpdaterDir updater = dir.path();
  // The log starts at exactly the limit, which does not rotate yet. The line "a" then takes it
  // past the limit, so it is the append of "b" that finds it too large and moves it aside.
  testkit::write_file(dir.path() / "update.log", std::string(kUpdateLogMaxBytes, 'x'));
  append_updater_log_line(updater, "a");
  EXPECT_FALSE(fs::exists(dir.path() / "update.log.old"));
  append_updater_log_line(updater, "b");
  EXPECT_TRUE(fs::exists(dir.path() / "update.log.old"));
  auto fresh = testkit::read_file(dir.path() / "update.log");
  EXPECT_TRUE(fresh.ends_with(" UTC  b\n")) << fresh;
  // The timestamp has a fixed width, so the length alone shows that the new log holds the single
  // line "b", with nothing carried over from the old one.
  EXPECT_EQ(fresh.size(), std::string("2025-03-07 09:05:02 UTC  b\n").size());
}

// The two comparisons differ on purpose. version_at_least accepts "1.12.3-beta" as reaching
// "1.12.3", where semver order puts a pre-release before its release. It also takes "1.12" as
// equal to itself, but not as reaching "1.12.0".
TEST(Versions, RecoveryComparisonAndSemverOrder) {
  EXPECT_TRUE(version_at_least("1.12.10", "1.12.9"));
  EXPECT_TRUE(version_at_least("1.12.3-beta", "1.12.3"));
  EXPECT_TRUE(version_at_least("1.12", "1.12"));
  EXPECT_FALSE(version_at_least("1.12", "1.12.0"));
  EXPECT_FALSE(version_at_least("1.0.0", "1.1.0"));
  // An order of nullopt means that one side is not strict semver, such as a leading zero or a
  // missing third number. Numeric pre-release parts compare as numbers, so rc-style "2" comes
  // before "10", and build metadata after "+" does not count.
  struct Row { const char* a; const char* b; std::optional<int> order; } rows[] = {
      {"1.1.0", "1.0.0", 1}, {"1.0.0", "1.0.0", 0}, {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-2", "1.0.0-10", -1}, {"1.0.0+build", "1.0.0", 0},
      {"01.0.0", "1.0.0", std::nullopt}, {"1.0", "1.0.0", std::nullopt}};
  for (const auto& r : rows) EXPECT_EQ(semver_compare(r.a, r.b), r.order) << r.a << " vs " << r.b;
}

TEST(Minisign, VerifiesPrehashedAndLegacyAndRefusesTampering) {
  MinisignSigner signer, other;
  std::string data = "archive bytes";
  for (bool prehashed : {true, false}) {
    auto sig = signer.sign(data, prehashed, "timestamp:1 file:x");
    auto ok = minisign_verify_text(signer.public_key_setting(), sig, data);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, "timestamp:1 file:x");
    // The same check must accept the other form of each input: the key as a whole key file, and
    // the signature text wrapped once more in base64.
    EXPECT_TRUE(minisign_verify_text(signer.public_key_file(), base64_encode(sig), data));
    EXPECT_EQ(minisign_verify_text(signer.public_key_setting(), sig, data + "!").error(), "signature invalide");
    // A signature by another key gets its own message, distinct from the one for altered data.
    // Only its start is compared.
    EXPECT_TRUE(minisign_verify_text(other.public_key_setting(), sig, data).error().starts_with(
        "signature faite avec une autre clé"));
    // A trusted comment changed after signing.
    auto forged = sig;
    // The data and its signature are untouched here, so only the separate protection of the
    // trusted comment can fail. The replacement has the same 11 characters in length.
    forged.replace(forged.find("timestamp:1"), 11, "timestamp:2");
    EXPECT_EQ(minisign_verify_text(signer.public_key_setting(), forged, data).error(),
              "commentaire de confiance falsifié");
  }
  EXPECT_FALSE(parse_minisign_signature("garbage"));
  EXPECT_FALSE(parse_minisign_public_key("RWQ"));
}

TEST(Journal, ExactBytesAndStrictReading) {
  TempDir dir;
  // Filled by position: the last four numbers are oldDev, oldIno, startedAt and starts, as the
  // JSON below shows.
  Txn txn{"1.0.0", "1.1.0", "/a/O.AppDir", "/a/.O.AppDir.maj-1-2", "/a/.O.AppDir.maj-1-2/nouvelle/O.AppDir",
          "/a/.O.AppDir.maj-1-2/ancienne.AppDir", "/u/backup/O.AppDir", TxnMode::swap, TxnStep::backed_up, 5, 6, 7, 0};
  ASSERT_TRUE(write_txn(dir.path(), txn));
  auto text = testkit::read_file(dir.path() / "install.json");
  // Pins the journal byte for byte: key order, two-space indent, no newline at the end, and the
  // mode and step written as lower-case words.
  EXPECT_EQ(text,
            "{\n  \"from\": \"1.0.0\",\n  \"to\": \"1.1.0\",\n  \"app\": \"/a/O.AppDir\",\n  \"staging\": "
            "\"/a/.O.AppDir.maj-1-2\",\n  \"newApp\": \"/a/.O.AppDir.maj-1-2/nouvelle/O.AppDir\",\n  \"oldSlot\": "
            "\"/a/.O.AppDir.maj-1-2/ancienne.AppDir\",\n  \"backup\": \"/u/backup/O.AppDir\",\n  \"mode\": \"swap\",\n  "
            "\"step\": \"backed_up\",\n  \"oldDev\": 5,\n  \"oldIno\": 6,\n  \"startedAt\": 7,\n  \"starts\": 0\n}");
  // A successful write leaves no temporary file beside the journal.
  EXPECT_FALSE(fs::exists(dir.path() / "install.json.tmp"));
  ASSERT_TRUE(read_txn(dir.path()));
  EXPECT_EQ(read_txn(dir.path())->step, TxnStep::backed_up);

  // Gives the journal text with one key removed, to tell optional fields from required ones.
  auto without = [&](std::string key) {
    auto j = Json::parse(text);
    j.erase(key);
    return j.dump();
  };
  // A journal without "starts" still reads, counting zero starts, while one without "oldIno" is
  // refused as a whole.
  EXPECT_EQ(decode_txn(without("starts"))->starts, 0u);
  EXPECT_FALSE(decode_txn(without("oldIno")));
  // The step must be spelled exactly as it is written; another spelling of the same word makes the
  // journal unreadable instead of falling back to some step.
  std::string display = text;
  display.replace(display.find("backed_up"), 9, "BackedUp");
  EXPECT_FALSE(decode_txn(display));

  Txn bad = txn;
  // The byte 0xff can't occur in UTF-8, so this path can't be stored in JSON as it is.
  bad.backup = "/u/\xff/O.AppDir";
  auto written = write_txn(dir.path(), bad);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "path contains invalid UTF-8 characters");
  // The failed write must leave the previous journal intact, byte for byte.
  EXPECT_EQ(testkit::read_file(dir.path() / "install.json"), text);
}

TEST(ArchiveListing, OneSafeAppDirOnly) {
  // The expected column holds the top folder's name when the listing is accepted, and the full
  // error text otherwise. A leading "./" is ignored, so an archive with only that entry counts as
  // empty.
  struct Row { const char* name; std::vector<TarEntry> entries; std::string expected; } rows[] = {
      {"accepted", {{"./", 'd'}, {"./X.AppDir/", 'd'}, {"./X.AppDir/usr/bin/x", 'f', "x"}}, "X.AppDir"},
      {"two tops", {{"X.AppDir/", 'd'}, {"README.txt", 'f', "r"}}, "l'archive contient plus d'un dossier de premier niveau"},
      {"not an AppDir", {{"app/x", 'f', "x"}}, "l'archive ne contient pas une application (.AppDir) : app"},
      {"dot dot", {{"X.AppDir/../../etc/x", 'f', "x"}}, "chemin refusé dans l'archive : X.AppDir/../../etc/x"},
      {"absolute", {{"/opt/x", 'f', "x"}}, "chemin refusé dans l'archive : /opt/x"},
      {"empty", {}, "archive vide"},
      {"only dot", {{"./", 'd'}}, "archive vide"},
      {"control", {{"X.AppDir/a\tb", 'f', "x"}}, "nom de fichier invalide dans l'archive"},
      {"hard link", {{"X.AppDir/a", 'f', "x"}, {"X.AppDir/b", 'h', "X.AppDir/a"}}, "lien physique refusé : X.AppDir/b"},
      {"pipe", {{"X.AppDir/p", 'p'}}, "type de fichier refusé : X.AppDir/p"},
  };
  for (const auto& row : rows) {
    auto listed = check_archive_listing_bytes(testkit::tar_gz_of(row.entries));
    EXPECT_EQ(listed ? *listed : listed.error(), row.expected) << row.name;
  }
  // Bytes that are not an archive give an error, not an empty listing; the detail after the colon
  // is left open.
  EXPECT_TRUE(check_archive_listing_bytes("not an archive").error().starts_with("archive illisible : "));
}

TEST(StagedTree, LinksStayInsideAndOnlyPlainFiles) {
  // For a refusal, expected is the start of the message. The hard link row stops before the name,
  // since "a" and "b" are equally links to one file, and the loop row stops there too. Link
  // targets need not exist: the check is about where the path leads.
  struct Row { const char* name; std::function<void(const fs::path&)> make; std::string expected; } rows[] = {
      {"inner link", [](const fs::path& r) { fs::create_directories(r / "a/b"); fs::create_symlink("../c", r / "a/b/l"); }, ""},
      {"escaping", [](const fs::path& r) { fs::create_directories(r / "a"); fs::create_symlink("../../y", r / "a/x"); },
       "lien qui sort de l'application : a/x -> ../../y"},
      {"chain", [](const fs::path& r) { fs::create_symlink("a/../../y", r / "x"); }, "lien qui sort de l'application : x -> a/../../y"},
      {"absolute", [](const fs::path& r) { fs::create_symlink("/usr/lib/x", r / "x"); }, "lien qui sort de l'application : x -> /usr/lib/x"},
      // Resolved through the links it passes: d/l is the root, so d/l/.. is its parent.
      {"chained escape", [](const fs::path& r) { fs::create_directories(r / "d"); fs::create_symlink("..", r / "d/l");
                                                 // Shortening the text "d/l/.." would give "d", which
                                                 // is inside. Following the links gives the root at
                                                 // d/l, then its parent, which is outside.
                                                 fs::create_symlink("d/l/..", r / "m"); },
       "lien qui sort de l'application : m -> d/l/.."},
      {"chained inside", [](const fs::path& r) { fs::create_directories(r / "d/e"); fs::create_symlink("e", r / "d/l");
                                                 // Here d/l leads to d/e, ".." comes back to d, and
                                                 // the path ends at d/x, still inside the tree.
                                                 fs::create_symlink("d/l/../x", r / "m"); }, ""},
      {"loop", [](const fs::path& r) { fs::create_symlink("b/x", r / "a"); fs::create_symlink("a/x", r / "b"); },
       "lien qui sort de l'application : "},
      // A name the system would read otherwise than it is written.
      {"control character", [](const fs::path& r) { fs::create_directories(r / "a"); fs::create_symlink("a/\x01", r / "x"); },
       "lien qui sort de l'application : x -> a/\x01"},
      {"hard link", [](const fs::path& r) { testkit::write_file(r / "a", "x"); fs::create_hard_link(r / "a", r / "b"); }, "lien physique refusé : "},
      {"fifo", [](const fs::path& r) { ::mkfifo((r / "p").c_str(), 0600); }, "type de fichier refusé : p"},
  };
  for (const auto& row : rows) {
    // A new folder for each row, so that links and files of one case can't affect the next.
    TempDir dir;
    row.make(dir.path());
    auto checked = check_staged_tree(dir.path());
    EXPECT_TRUE(checked ? row.expected.empty() : checked.error().starts_with(row.expected)) << row.name;
  }
  // The second argument caps the number of entries, and the cap is inclusive: five files pass with
  // 5 and fail with 4.
  TempDir many;
  for (int i = 0; i < 5; ++i) testkit::write_file(many.path() / std::to_string(i), "");
  EXPECT_TRUE(check_staged_tree(many.path(), 5));
  EXPECT_EQ(check_staged_tree(many.path(), 4).error(), "archive démesurée");
}

TEST(BundleManifest, ValidOnlyWhenSignedAndExact) {
  MinisignSigner signer, other;
  TempDir dir;
  auto app = dir.path() / "O.AppDir";
  testkit::make_appdir(app, "1.0.0", signer);
  EXPECT_TRUE(verify_bundle(app, signer.public_key_setting()));
  // With another key the manifest itself is refused, before any question of the folder's content.
  EXPECT_TRUE(verify_bundle(app, other.public_key_setting()).error().starts_with("manifeste refusé : "));
  testkit::write_file(app / "extra", "x");
  EXPECT_EQ(verify_bundle(app, signer.public_key_setting()).error(), "contenu différent du manifeste : extra");
  // Takes the extra file away again, so that the next refusal can come only from the permissions.
  fs::remove(app / "extra");
  // The content is unchanged; losing the execute bit is enough to differ from the manifest.
  fs::permissions(app / "usr/bin/orvelle", fs::perms(0644));
  EXPECT_EQ(verify_bundle(app, signer.public_key_setting()).error(), "contenu différent du manifeste : usr/bin/orvelle");
}

TEST(Backup, CopyKeepsTheTreeAndLosingAnExecuteBitShows) {
  MinisignSigner signer;
  TempDir dir;
  testkit::make_appdir(dir.path() / "O.AppDir", "1.0.0", signer);
  // The parent folder "b" does not exist yet, so the copy has to create it.
  ASSERT_TRUE(copy_tree(dir.path() / "O.AppDir", dir.path() / "b/O.AppDir"));
  EXPECT_EQ(*tree_manifest(dir.path() / "O.AppDir"), *tree_manifest(dir.path() / "b/O.AppDir"));
  EXPECT_TRUE(verify_bundle(dir.path() / "b/O.AppDir", signer.public_key_setting()));
  fs::permissions(dir.path() / "b/O.AppDir/usr/bin/orvelle", fs::perms(0644));
  // The comparison of two trees sees permissions too, so a copy that lost an execute bit does not
  // pass for an equal one.
  EXPECT_NE(*tree_manifest(dir.path() / "O.AppDir"), *tree_manifest(dir.path() / "b/O.AppDir"));
}

TEST(UpdateCheck, EndpointAndAnswer) {
  auto endpoint = update_endpoint_template("https://api.example");
  EXPECT_EQ(endpoint, "https://api.example/launcher/update/{{target}}/{{arch}}/{{current_version}}");
  EXPECT_EQ(*update_endpoint(endpoint, "1.0.0"), "https://api.example/launcher/update/linux/x86_64/1.0.0");
  // The space makes the address invalid, which is reported when the template is filled in, not
  // when it is built.
  EXPECT_FALSE(update_endpoint(update_endpoint_template("https://exa mple"), "1.0.0"));
  Json answer = {{"version", "1.1.0"}, {"notes", "n"}, {"platforms", {{"linux-x86_64", {{"url", "https://h/a.tar.gz"}, {"signature", "s"}}}}}};
  auto found = parse_update_answer(answer.dump(), "1.0.0");
  // Two layers: the outer one says whether the answer could be used, the inner one whether it
  // offers an update.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->url, "https://h/a.tar.gz");
  EXPECT_FALSE(*parse_update_answer(answer.dump(), "1.1.0"));  // same version: nothing
  EXPECT_FALSE(*parse_update_answer(answer.dump(), "2.0.0"));  // never a downgrade
  // A plain http download address makes the whole answer an error, not a mere "no update".
  answer["platforms"]["linux-x86_64"]["url"] = "http://h/a.tar.gz";
  EXPECT_FALSE(parse_update_answer(answer.dump(), "1.0.0"));
}

TEST(Location, AppDirLayoutAndWritability) {
  // The bundle is found from the path's shape alone: a folder ending in .AppDir with usr/bin
  // directly below it. None of these paths needs to exist.
  EXPECT_EQ(app_bundle_path("/opt/Orvelle.AppDir/usr/bin/orvelle"), fs::path("/opt/Orvelle.AppDir"));
  EXPECT_FALSE(app_bundle_path("/opt/Orvelle/usr/bin/orvelle"));
  EXPECT_FALSE(app_bundle_path("/opt/Orvelle.AppDir/bin/orvelle"));
  EXPECT_FALSE(app_bundle_path("/work/build/orvelle"));
  TempDir dir;
  // O.AppDir is never created here, so its absence alone does not make the place unwritable.
  EXPECT_TRUE(check_installable(dir.path() / "O.AppDir")->writable);
  EXPECT_EQ(check_app_location(dir.path() / "O.AppDir/usr/bin/orvelle"), std::nullopt);
}

TEST(Installer, FirstArchiveEntryOnTheApiHostOnly) {
  std::string api = "https://api.example";
  auto body = [](Json files) { return Json{{"files", files}}.dump(); };
  EXPECT_EQ(*find_installer(body({{{"name", "a.txt"}, {"url", "https://api.example/a"}},
                                  {{"name", "O.AppDir.tar.gz"}, {"url", "https://api.example/o"}}}), api),
            "https://api.example/o");
  std::string absent = "installateur .AppDir.tar.gz absent de la dernière version";
  // The first entry with the right ending decides. It is on another host, so the search fails,
  // although the second entry would have qualified.
  EXPECT_EQ(find_installer(body({{{"name", "O.AppDir.tar.gz"}, {"url", "https://evil.example/o"}},
                                 {{"name", "P.AppDir.tar.gz"}, {"url", "https://api.example/p"}}}), api).error(), absent);
  // The ending is compared with its case, so an upper-case name does not match.
  EXPECT_EQ(find_installer(body({{{"name", "O.APPDIR.TAR.GZ"}, {"url", "https://api.example/o"}}}), api).error(), absent);
  // A "files" that is not a list, or is absent, gives the same error as a list without an
  // installer.
  EXPECT_EQ(find_installer(R"({"files":{}})", api).error(), absent);
  EXPECT_EQ(find_installer("{}", api).error(), absent);
}

}  // namespace
}  // namespace orvelle
