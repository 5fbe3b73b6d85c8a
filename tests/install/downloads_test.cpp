#include "install/downloads.hpp"

#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "install/modpack_files.hpp"
#include "kit/stderr_capture.hpp"
#include "kit/temp_dir.hpp"

namespace orvelle {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

TEST(Downloads, CheckFileKeepsByPresenceSizeAndSha256) {
  TempDir dir;
  fs::path file = dir.path() / "f";
  write_file(file, "abc");
  std::string sha256_hex = hex_encode(sha256("abc"));
  std::string upper = sha256_hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  using K = ExpectedDigest::Kind;
  struct Case {
    const char* name;
    ExpectedDigest digest;
    std::uint64_t size;
    fs::path path;
    bool kept;
  };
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
  EXPECT_EQ(sha256_file_hex(file), sha256_hex);
}

TEST(Downloads, RuntimeTreeFoldersAndLinks) {
  TempDir dir;
  auto manifest = decode_runtime_manifest(R"({"files":{
      "bin":{"type":"directory"}, "a/b":{"type":"directory"},
      "l1":{"type":"link","target":"bin"}, "sub/l2":{"type":"link","target":"../x"},
      "taken":{"type":"link","target":"bin"}, "nolink":{"type":"link"}}})");
  write_file(dir.path() / "taken", "a file");
  ASSERT_TRUE(materialize_runtime_tree(dir.path(), *manifest));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b"));
  EXPECT_EQ(fs::read_symlink(dir.path() / "l1"), "bin");
  EXPECT_EQ(fs::read_symlink(dir.path() / "sub/l2"), "../x");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "taken")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "nolink")));
  auto refused = decode_runtime_manifest(R"({"files":{"../evil":{"type":"directory"}}})");
  EXPECT_FALSE(materialize_runtime_tree(dir.path(), *refused));
}

TEST(ModpackFiles, ConfigFilesRespectForce) {
  TempDir dir;
  fs::path config = dir.path() / "instance/config";
  write_file(config / "kept.txt", "changé par le joueur");
  write_file(config / "same.txt", "x=1\n");
  write_file(config / "forced.txt", "ancien");
  auto same_time = fs::last_write_time(config / "same.txt");
  std::vector<ConfigFile> configs{{"kept.txt", "x=0\n", false},
                                  {"same.txt", "x=1\n", true},
                                  {"forced.txt", "nouveau", true},
                                  {"nouveau/dossier/a.json", "{}", false}};
  ASSERT_TRUE(write_config_files(dir.path(), configs));
  EXPECT_EQ(read_file(config / "kept.txt"), "changé par le joueur");
  EXPECT_EQ(fs::last_write_time(config / "same.txt"), same_time);
  EXPECT_EQ(read_file(config / "forced.txt"), "nouveau");
  EXPECT_EQ(read_file(config / "nouveau/dossier/a.json"), "{}");
  auto refused = write_config_files(dir.path(), {{"../evil", "x", true}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Un fichier du jeu a un chemin invalide.");
}

TEST(ModpackFiles, ModItemsAreFetchedByDigestWithTheBearer) {
  Modpack modpack;
  modpack.mods = {{"a", "A", "1", "a.jar", "ABCDEF", 10}, {"b", "B", "1", "b.jar", "ABCDEF", 10}};
  auto items = build_mod_items("/g", modpack, "https://api", "jeton");
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[1].url, "https://api/modpack/files/ABCDEF");
  EXPECT_EQ((*items)[1].path, "/g/instance/mods/b.jar");
  EXPECT_EQ((*items)[1].bearer, "jeton");
  EXPECT_EQ((*items)[1].digest.kind, ExpectedDigest::Kind::sha256);
  StderrCapture err;
  EXPECT_EQ(prune_stray_mods("/nowhere", "/nowhere", {}), std::error_code());
}

}  // namespace
}  // namespace orvelle
