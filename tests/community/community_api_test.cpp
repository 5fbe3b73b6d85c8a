/*
 * Checks the helpers that prepare community content on its way to and from the service. Picture
 * paths are made absolute against the API base, article slugs are checked before use, object
 * members are put in name order, and the base address loses its trailing slashes. The helpers are
 * called directly, with no fake world or app, and JSON results are compared as compact text so
 * that member order counts too.
 */
#include "community/community_api.hpp"

#include <gtest/gtest.h>

#include "core/json_record.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;

namespace {

// Dereferences the parse result unchecked, so the text passed in must be valid JSON.
Json parsed(std::string_view text) { return *parse_json_strict(text); }

}  // namespace

TEST(RewriteContentImagePaths, RewritesImageAndSrcTextsUnderThePrefixAtAnyDepth) {
  const std::string base = "https://api.example";
  struct Case {
    const char* name;
    const char* value;
    const char* rewritten;
  } cases[] = {
      {"image member", R"({"image":"/content/images/a.png"})", R"({"image":"https://api.example/content/images/a.png"})"},
      {"the prefix alone", R"({"src":"/content/images/"})", R"({"src":"https://api.example/content/images/"})"},
      {"another name", R"({"cover":"/content/images/a.png"})", R"({"cover":"/content/images/a.png"})"},
      {"another case", R"({"Image":"/content/images/a.png"})", R"({"Image":"/content/images/a.png"})"},
      {"one letter short", R"({"src":"/content/image/a.png"})", R"({"src":"/content/image/a.png"})"},
      {"full address", R"({"src":"https://cdn.example/content/images/a.png"})",
       R"({"src":"https://cdn.example/content/images/a.png"})"},
      {"image holding an object", R"({"image":{"src":"/content/images/b.png","image":3}})",
       R"({"image":{"src":"https://api.example/content/images/b.png","image":3}})"},
      {"blocks at depth", R"([{"blocks":[{"t":"image","src":"/content/images/c.png"},[{"image":"/content/images/d.png"}]]}])",
       R"([{"blocks":[{"t":"image","src":"https://api.example/content/images/c.png"},[{"image":"https://api.example/content/images/d.png"}]]}])"},
      {"text outside such a member", R"(["/content/images/e.png",{"alt":"/content/images/e.png"}])",
       R"(["/content/images/e.png",{"alt":"/content/images/e.png"}])"},
      {"scalars", R"("x")", R"("x")"},
  };
  for (const auto& c : cases) {
    // The change is made in place, so each case parses its own copy.
    Json value = parsed(c.value);
    rewrite_content_image_paths(value, base);
    EXPECT_EQ(write_json_compact(value), c.rewritten) << c.name;
  }
}

TEST(ValidateArticleSlug, AcceptsAsciiLettersDigitsAndHyphensOnly) {
  // The accepted slug is returned unchanged. There is no rule about where hyphens go, which is why
  // "---" passes.
  for (const char* slug : {"season-3", "A-Z-09", "x", "---"}) EXPECT_EQ(validate_article_slug(slug), slug) << slug;
  // "été" fails because its accented letters are not ASCII, and "a%2Fb" because the percent sign
  // is refused, so an encoded slash cannot get through either.
  for (const char* slug : {"", "a b", "a_b", "a.b", "a/b", "a?b", "a#b", "été", "a%2Fb"}) {
    testkit::StderrCapture stderr_capture;
    auto refused = validate_article_slug(slug);
    ASSERT_FALSE(refused) << slug;
    EXPECT_EQ(refused.error().kind, CommandErrorKind::invalid_session);
    EXPECT_EQ(stderr_capture.text(), "[auth] session locale invalide: identifiant d'article refusé: " + std::string(slug) + "\n");
  }
}

TEST(SortedMembers, OrdersEveryObjectByNameAndKeepsArraysInOrder) {
  // The inner object sits in an array inside an array element, so sorting has to go through both
  // kinds of container. The array's elements must not trade places.
  Json value = parsed(R"({"title":"T","image":null,"blocks":[{"t":"text","text":"é"},{"b":1,"a":[{"z":0,"y":1}]}],"card":null})");
  EXPECT_EQ(write_json_compact(sorted_members(value)),
            R"({"blocks":[{"t":"text","text":"é"},{"a":[{"y":1,"z":0}],"b":1}],"card":null,"image":null,"title":"T"})");
}

TEST(ApiBase, RemovesEveryTrailingSlash) {
  AuthConfig config;
  config.api_base_url = "https://api.example//";
  EXPECT_EQ(api_base(config), "https://api.example");
}
