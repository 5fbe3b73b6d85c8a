/*
 * Checks how names taken from manifests and modpacks become paths under a game folder.
 * join_game_path holds the basic rules; join_download_path, join_class_path_download and
 * natives_dir are tried on the limits they add. A refusal returns one fixed message for the player
 * and writes the name to stderr. maven_path turns library coordinates into a key and a relative
 * path. The folder "/g" is mere text here and need not exist.
 */
#include "install/game_paths.hpp"

#include <gtest/gtest.h>
#include <limits.h>

#include "kit/stderr_capture.hpp"

namespace orvelle {
namespace {

// Accepted names are joined as written: "./a" and "a//b/" are not tidied. Any ".." part is
// refused, even "a/..", which would stay inside.
TEST(GamePaths, JoinRefusesWhatLeavesTheFolder) {
  const std::pair<const char*, const char*> accepted[] = {
      {"a/b.jar", "/g/a/b.jar"}, {"./a", "/g/./a"}, {"a//b/", "/g/a//b/"}, {".hidden", "/g/.hidden"}, {"a/./b", "/g/a/./b"}};
  for (auto [relative, joined] : accepted) {
    auto r = join_game_path("/g", relative);
    ASSERT_TRUE(r) << relative;
    EXPECT_EQ(r->string(), joined);
  }
  for (const char* refused : {"", "/etc/passwd", "..", "../x", "a/../../x", "a/..", "//x"}) {
    testkit::StderrCapture err;
    auto r = join_game_path("/g", refused);
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error().message, "Un fichier du jeu a un chemin invalide.");
    EXPECT_EQ(err.text(), "[jeu] chemin refusé : " + std::string(refused) + "\n");
  }
}

// The `s` suffix makes strings that keep the bytes after a NUL. "\xc2\x80" to "\xc2\x9f" are the
// UTF-8 forms of the control characters U+0080 to U+009F; "\xc2\xa0", the next one up, is
// accepted.
TEST(GamePaths, JoinRefusesControlCharacters) {
  using namespace std::string_literals;
  // The system reads a name only up to a NUL: "..\0x" would climb out though it is no "..".
  for (const std::string& refused : {"..\0x/..\0x/outside/victim.txt"s, "a\0"s, "\0"s, "a/b\nc"s, "a\tb"s, "\x1b[2J"s,
                                     "a\x7f"s, "a\xc2\x80"s, "a\xc2\x9f/b"s}) {
    testkit::StderrCapture err;
    auto r = join_game_path("/g", refused);
    ASSERT_FALSE(r) << testing::PrintToString(refused);
    EXPECT_EQ(r.error().message, "Un fichier du jeu a un chemin invalide.");
    EXPECT_EQ(err.text(), "[jeu] chemin refusé : " + refused + "\n");
  }
  // Other characters outside ASCII are names like any other.
  for (const char* accepted : {"caf\xc3\xa9/b", "a\xc2\xa0" "b", "\xe2\x80\xa8"}) EXPECT_TRUE(join_game_path("/g", accepted)) << accepted;
}

// Java's search paths are split at colons here, so "a.jar:/tmp/evil.jar" would count as two
// entries, the second one outside the game folder.
TEST(GamePaths, WhatReachesJavasSearchPathsHoldsNoColon) {
  struct Case {
    const char* relative;
    bool accepted;
  } cases[] = {
      {"org/a/1/a-1.jar", true},      {"a.jar:/tmp/evil.jar", false}, {":", false},
      {"a:b/c.jar", false},           {"a/b.jar:", false},            {"../x.jar", false},
  };
  for (const auto& c : cases) {
    testkit::StderrCapture err;
    auto joined = join_class_path_download("/g", c.relative);
    EXPECT_EQ(joined.has_value(), c.accepted) << c.relative;
    if (!joined) {
      EXPECT_EQ(joined.error().message, "Un fichier du jeu a un chemin invalide.");
    }
  }
  testkit::StderrCapture err;
  EXPECT_FALSE(natives_dir("/g", "1.21:/tmp/evil"));
  EXPECT_EQ(err.text(), "[jeu] chemin refusé : 1.21:/tmp/evil\n");
  EXPECT_EQ(*natives_dir("/g", "1.21.1"), "/g/natives/1.21.1");
  // Elsewhere a colon is a byte like any other.
  EXPECT_TRUE(join_download_path("/g", "config/a:b.json"));
}

TEST(GamePaths, NamesTheSystemCannotHoldAreRefused) {
  // NAME_MAX bounds a single name, not the whole path, so a folder of that length may still hold
  // "a.jar". Where it is 255, a name to download may have 250 bytes.
  const std::string longest(NAME_MAX, 'n');
  const std::string longest_download(NAME_MAX - 5, 'n');  // with ".part", the system's limit
  struct Case {
    const char* name;
    std::string relative;
    bool joined;
    bool downloadable;
  } cases[] = {
      {"longest name", "a/" + longest, true, false},
      {"longest folder", longest + "/a.jar", true, true},
      {"longest name to download", "a/" + longest_download, true, true},
      {"one byte too long", "a/" + longest + "n", false, false},
      {"folder one byte too long", longest + "n/a.jar", false, false},
      {"ending in /", "a/b/", true, false},
      {"ending in .", "a/b/.", true, false},
  };
  // "a/b/" and "a/b/." can be joined, but they name no file, so they cannot be downloaded.
  for (const auto& c : cases) {
    testkit::StderrCapture err;
    EXPECT_EQ(join_game_path("/g", c.relative).has_value(), c.joined) << c.name;
    auto download = join_download_path("/g", c.relative);
    EXPECT_EQ(download.has_value(), c.downloadable) << c.name;
    if (!download) {
      EXPECT_EQ(download.error().message, "Un fichier du jeu a un chemin invalide.") << c.name;
    }
  }
}

TEST(GamePaths, MavenPaths) {
  struct Case {
    const char* name;
    const char* key;
    const char* path;
  };
  // The key leaves the version out, so two versions of a library share one key. "@zip" sets the
  // extension only after a fourth part; in "g:a:1.0@zip" it stays in the version. A fifth part is
  // ignored.
  const Case cases[] = {
      {"net.fabricmc:fabric-loader:0.16.9", "net.fabricmc:fabric-loader",
       "net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"},
      {"org.lwjgl:lwjgl:3.3.3:natives-macos", "org.lwjgl:lwjgl:natives-macos",
       "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar"},
      {"g:a:1.0:natives@zip", "g:a:natives", "g/a/1.0/a-1.0-natives.zip"},
      {"g:a:1.0@zip", "g:a", "g/a/1.0@zip/a-1.0@zip.jar"},
      {"g:a:1.0:c:ignored", "g:a:c", "g/a/1.0/a-1.0-c.jar"},
  };
  for (const auto& c : cases) {
    auto m = maven_path(c.name);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->key, c.key);
    EXPECT_EQ(m->path, c.path);
  }
  // Fewer than three parts give no version, hence no path.
  EXPECT_FALSE(maven_path("a:b"));
  EXPECT_FALSE(maven_path("ab"));
}

}  // namespace
}  // namespace orvelle
