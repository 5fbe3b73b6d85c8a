#include "install/game_paths.hpp"

#include <gtest/gtest.h>

#include "kit/stderr_capture.hpp"

namespace orvelle {
namespace {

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

TEST(GamePaths, MavenPaths) {
  struct Case {
    const char* name;
    const char* key;
    const char* path;
  };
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
  EXPECT_FALSE(maven_path("a:b"));
  EXPECT_FALSE(maven_path("ab"));
}

}  // namespace
}  // namespace orvelle
