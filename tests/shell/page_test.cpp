// The shell's texts and lookups that decide what the page gets: its origin, the embedded
// files, the scripts and answers handed to it.
#include <gtest/gtest.h>

#include "core/json_record.hpp"
#include "core/text.hpp"
#include "shell/automation.hpp"
#include "shell/embedded_files.hpp"
#include "shell/file_drops.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/page_origin.hpp"
#include "shell/page_scripts.hpp"

using namespace orvelle;
using namespace orvelle::shell;

TEST(PageOrigin, OnlyTheAppsOwnSchemeAndHost) {
  struct Case {
    const char* uri;
    bool own;
    const char* path;  // what the scheme handler looks up; "" when refused
  } cases[] = {
      {"ov://localhost/", true, "/index.html"},
      {"ov://localhost", true, "/index.html"},
      {"ov://localhost/index.html?x=1#top", true, "/index.html"},
      {"ov://localhost/assets/index-abc.js", true, "/assets/index-abc.js"},
      {"ov://localhost/assets/../index.html", true, "/assets/../index.html"},
      {"ov://localhost.evil/", false, ""},
      {"ov://localhost:80/", false, ""},
      {"ov://evil/index.html", false, ""},
      {"OV://localhost/", false, ""},
      {"https://localhost/", false, ""},
      {"file:///etc/passwd", false, ""},
      {"about:blank", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_page_address(c.uri, "ov://localhost"), c.own) << c.uri;
    // Query and fragment are dropped and an empty path becomes /index.html. The ".." stays
    // unresolved, and such a path then finds no embedded file.
    EXPECT_EQ(embedded_path_of(c.uri, "ov://localhost"), c.path) << c.uri;
  }
  EXPECT_TRUE(is_page_address("http://localhost:1420/src/main.ts", "http://localhost:1420"));
  // Port 14200 starts with the text of port 1420: the origin must end where the port does.
  EXPECT_FALSE(is_page_address("http://localhost:14200/", "http://localhost:1420"));
}

TEST(EmbeddedFiles, EveryFileDecompressesWithItsContentType) {
  ASSERT_NE(find_embedded_file("/index.html"), nullptr);
  EXPECT_EQ(find_embedded_file("/index.html")->content_type, "text/html; charset=utf-8");
  // Lookup is by exact path. It is embedded_path_of that turns "/" into "/index.html" beforehand.
  EXPECT_EQ(find_embedded_file("/"), nullptr);
  EXPECT_EQ(find_embedded_file("/assets/../index.html"), nullptr);
  bool has_font = false, has_chunk = false;
  for (const auto& file : embedded_files()) {
    auto bytes = decompress(file);
    ASSERT_TRUE(bytes) << file.path;
    // The recorded size is that of the decompressed bytes.
    EXPECT_EQ(bytes->size(), file.size) << file.path;
    EXPECT_TRUE(file.path.starts_with("/")) << file.path;
    has_font = has_font || file.content_type == "font/woff2";
    has_chunk = has_chunk || file.path.find("/ArticleEditor-") != std::string_view::npos;
  }
  EXPECT_TRUE(has_font);
  EXPECT_TRUE(has_chunk);
  auto page = decompress(*find_embedded_file("/index.html"));
  EXPECT_NE(page->find("<title>Orvelle</title>"), std::string::npos);
}

TEST(PageScripts, EventsAndAnswersAreAlwaysValidJson) {
  // \xff cannot occur in UTF-8; it must leave as U+FFFD, the bytes ef bf bd expected below, or the
  // whole script would be invalid text. The keys keep the order they are given in.
  Json payload = {{"source", "jeu"}, {"text", std::string("bad \xff byte </script> \u2028")}, {"at", 1}};
  std::string script = event_script("game-log", payload);
  EXPECT_TRUE(is_valid_utf8(script));
  EXPECT_TRUE(script.starts_with("window.__orvelleEmit(\"game-log\",{\"source\":\"jeu\",\"text\":\"bad \xef\xbf\xbd"));

  struct Case {
    const char* name;
    Answer answer;
    const char* envelope;
  } cases[] = {
      {"value", Json{{"b", 1}, {"a", 2}}, R"({"ok":{"b":1,"a":2}})"},
      {"null", Json(nullptr), R"({"ok":null})"},
      {"refusal", std::unexpected(Json("Command x not found")), R"({"err":"Command x not found"})"},
      {"error", std::unexpected(Json{{"kind", "network"}, {"message", "m"}}), R"({"err":{"kind":"network","message":"m"}})"},
      {"invalid text", Json(std::string("\xc3")), "{\"ok\":\"\xef\xbf\xbd\"}"},
  };
  // A value goes under "ok" and an error under "err", so an answer of null stays distinct from a
  // failure. Keys are not sorted: b comes before a, as it was built.
  for (const auto& c : cases) EXPECT_EQ(answer_envelope(c.answer), c.envelope) << c.name;
}

TEST(PageScripts, TheBridgeCarriesTheTokenAndExposesWindowOrvelleOnlyUnderAutomation) {
  std::string plain = bridge_script({"0123abcd", "1.12.3", false});
  EXPECT_NE(plain.find(R"(const TOKEN = "0123abcd", VERSION = "1.12.3", AUTOMATION = false;)"), std::string::npos);
  std::string driven = bridge_script({"0123abcd", "1.12.3", true});
  EXPECT_NE(driven.find("AUTOMATION = true;"), std::string::npos);
  EXPECT_EQ(plain.find("@"), std::string::npos);
  // The quotes inside the address must be escaped, or they would end the JavaScript string early
  // and break the script.
  std::string addressed = bridge_script({"t", "1", false, "https://avatars.example", "https://panel.example/x?a=\"b\""});
  EXPECT_NE(addressed.find(R"(const AVATAR_URL = "https://avatars.example", PANEL_URL = "https://panel.example/x?a=\"b\"";)"),
            std::string::npos);
}

TEST(ShellInputs, DropsDialogsAndArguments) {
  // Only file URIs of this machine become paths, with %20 decoded to a space and their order kept.
  // A remote host, another scheme and plain text are left out without failing the rest.
  EXPECT_EQ(local_paths_of({"file:///tmp/a.jar", "file:///tmp/b%20c.jar", "https://example.org/x.jar",
                            "file://remote-host/x.jar", "not a uri"}),
            (std::vector<std::string>{"/tmp/a.jar", "/tmp/b c.jar"}));
  EXPECT_EQ(local_paths_of({"https://example.org/"}), std::vector<std::string>{});

  // Each letter becomes a class of its two cases, so "*.[jJ][aA][rR]" also matches A.JAR; dots
  // stay as they are.
  EXPECT_EQ(any_case_pattern("jar"), "*.[jJ][aA][rR]");
  EXPECT_EQ(any_case_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  // Characters special to a glob get a backslash to match literally, and the digit has no case to
  // double.
  EXPECT_EQ(any_case_pattern("a*b[1]"), "*.[aA]\\*[bB]\\[1\\]");

  std::string a0 = "orvelle", a1 = "--automation", a2 = "orvelle://x", a3 = "--automation";
  // Laid out as main receives it, writable strings and a closing null included, since the call
  // edits the array in place.
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  int argc = 4;
  // Both flags go in one call: argc falls from 4 to 2, the link moves from index 2 to index 1, and
  // the closing null follows it to argv[2].
  EXPECT_TRUE(take_automation_flag(argc, argv));
  ASSERT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "orvelle://x");
  EXPECT_EQ(argv[2], nullptr);
  // The first call left no flag behind, so a second one finds nothing to take.
  EXPECT_FALSE(take_automation_flag(argc, argv));
}
