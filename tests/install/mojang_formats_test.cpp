/*
 * Checks the decoders that turn Mojang's JSON documents into typed records, first on stored real
 * documents, then on small inline ones. The inline cases fix which fields may be absent or null,
 * which shapes are refused and what the error text must contain. A decoder hands back either a
 * record or an error string, so the tests check for success before they read fields. The last
 * tests look at the decoded values themselves: argument order, defaults and repeated keys.
 */
#include "install/mojang_formats.hpp"

#include <gtest/gtest.h>

#include "kit/temp_dir.hpp"

namespace orvelle {
namespace {

using testkit::read_file;

std::string fixture(const char* name) { return read_file(std::filesystem::path(ORVELLE_MOJANG_FIXTURES) / name); }

// The exact values belong to the stored 1.21.1 document, so replacing that fixture means updating
// them together. The manifest is held only to a lower bound on its number of versions.
TEST(MojangFormats, RealDocumentsDecodeAsTheyAre) {
  auto manifest = decode_version_manifest(fixture("version_manifest_v2.json"));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_GT(manifest->versions.size(), 500u);
  auto version = decode_version_json(fixture("1.21.1.json"));
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(version->id, "1.21.1");
  EXPECT_EQ(version->type, "release");
  EXPECT_EQ(version->mainClass, "net.minecraft.client.main.Main");
  // The optional parts are asserted before they are dereferenced, since reading an empty optional
  // through the arrow is undefined behaviour.
  ASSERT_TRUE(version->assetIndex);
  EXPECT_EQ(version->assetIndex->id, "17");
  ASSERT_TRUE(version->client);
  EXPECT_EQ(version->client->size, 26836906u);
  EXPECT_EQ(version->javaComponent, "java-runtime-delta");
  ASSERT_TRUE(version->logging);
  EXPECT_EQ(version->logging->argument, "-Dlog4j.configurationFile=${path}");
  EXPECT_EQ(version->logging->file.id, "client-1.12.xml");
  EXPECT_EQ(version->logging->file.file.size, 888u);
  EXPECT_EQ(version->libraries.size(), 97u);
  EXPECT_FALSE(version->arguments.game.empty());
  auto catalogue = decode_runtime_catalogue(fixture("java-runtime-catalogue.json"));
  ASSERT_TRUE(catalogue) << catalogue.error();
  // Both lookups throw when the key is absent, which GoogleTest reports as a failure of this test.
  EXPECT_FALSE(catalogue->at("linux").at("java-runtime-delta").empty());
}

// One row of the table below. Despite the type's name, a row can also describe a document that
// must be accepted, marked by an empty error_part.
struct Refusal {
  const char* name;
  std::expected<bool, std::string> (*decode)(std::string_view);
  const char* text;
  const char* error_part;  // empty: the document decodes
};

// The decoders return different record types, so they cannot share one function pointer type. Each
// instantiation wraps one decoder, drops the record and keeps the outcome and error text, which
// gives the table a single signature.
template <auto F>
std::expected<bool, std::string> decodes(std::string_view text) {
  auto r = F(text);
  if (!r) return std::unexpected(r.error());
  return true;
}

TEST(MojangFormats, PresenceClassesAndShapes) {
  // Absent and null are separate cases. An empty version document decodes, and a null assetIndex
  // or null library rules pass, but a null id or null libraries is refused. Repeated keys differ
  // too: a second `id` in a record is an error, while a second asset of the same name in the
  // objects map is accepted. Sizes must be unsigned whole numbers, so -1, 1.5 and "1" all fail.
  const Refusal cases[] = {
      {"empty version json", decodes<decode_version_json>, "{}", ""},
      {"empty manifest", decodes<decode_version_manifest>, "{}", "missing field `versions`"},
      {"empty asset index", decodes<decode_asset_index>, "{}", "missing field `objects`"},
      {"null assetIndex", decodes<decode_version_json>, R"({"assetIndex":null})", ""},
      {"assetIndex without url", decodes<decode_version_json>, R"({"assetIndex":{"id":"17"}})", "missing field `url`"},
      {"null libraries", decodes<decode_version_json>, R"({"libraries":null})", "libraries"},
      {"library with null rules", decodes<decode_version_json>, R"({"libraries":[{"name":"a:b:c","rules":null}]})", ""},
      {"library without name", decodes<decode_version_json>, R"({"libraries":[{"url":"x"}]})", "missing field `name`"},
      {"manifest entry without url", decodes<decode_version_manifest>, R"({"versions":[{"id":"a","url":"u"},{"id":"b"}]})",
       "missing field `url`"},
      {"asset without size", decodes<decode_asset_index>, R"({"objects":{"a":{"hash":"ab","size":1},"b":{"hash":"cd"}}})",
       "missing field `size`"},
      {"argument object without value", decodes<decode_version_json>, R"({"arguments":{"game":[{"rules":[]}]}})",
       "data did not match any variant of untagged enum Argument"},
      {"argument number", decodes<decode_version_json>, R"({"arguments":{"jvm":[1]}})",
       "data did not match any variant of untagged enum Argument"},
      {"argument value number", decodes<decode_version_json>, R"({"arguments":{"jvm":[{"value":1}]}})",
       "data did not match any variant of untagged enum Argument"},
      {"argument list holding a number", decodes<decode_version_json>, R"({"arguments":{"jvm":[{"value":["a",1]}]}})",
       "data did not match any variant of untagged enum Argument"},
      {"rule without action", decodes<decode_version_json>, R"({"libraries":[{"name":"a:b:c","rules":[{"os":{}}]}]})",
       "missing field `action`"},
      {"runtime file without type", decodes<decode_runtime_manifest>, R"({"files":{"bin":{}}})", "missing field `type`"},
      {"catalogue platform as list", decodes<decode_runtime_catalogue>, R"({"linux":[]})", "invalid type"},
      {"key twice in a record", decodes<decode_version_json>, R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {"asset name twice", decodes<decode_asset_index>, R"({"objects":{"a":{"hash":"ab","size":1},"a":{"hash":"cd","size":2}}})", ""},
      {"negative size", decodes<decode_asset_index>, R"({"objects":{"a":{"hash":"ab","size":-1}}})", "u64"},
      {"size as text", decodes<decode_asset_index>, R"({"objects":{"a":{"hash":"ab","size":"1"}}})", "invalid type"},
      {"fractional size", decodes<decode_asset_index>, R"({"objects":{"a":{"hash":"ab","size":1.5}}})", "invalid type"},
      {"null defaulted id", decodes<decode_version_json>, R"({"id":null})", "invalid type"},
      {"trailing text", decodes<decode_version_json>, R"({} x)", "parse error"},
  };
  for (const auto& c : cases) {
    auto r = c.decode(c.text);
    // The std::string is needed for a comparison by content; comparing the two char pointers would
    // compare addresses.
    if (std::string(c.error_part).empty()) {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error());
    } else {
      // The assertion ends the whole test at the first document wrongly accepted, so later rows do
      // not run. It also guards the next line, since error() may only be called on a failed
      // result.
      ASSERT_FALSE(r) << c.name;
      // A substring is enough, so the decoder may add context such as a position around the
      // expected words.
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    }
  }
}

TEST(MojangFormats, ArgumentsKeepTheirFormsAndOrder) {
  // The three accepted forms in one list: a bare string, an object with a single value, and an
  // object with a list of values.
  auto v = decode_version_json(R"({"arguments":{"game":["--a",{"value":"--b"},{"rules":[],"value":["--c","--d"]}]}})");
  ASSERT_TRUE(v) << v.error();
  const auto& game = v->arguments.game;
  ASSERT_EQ(game.size(), 3u);
  EXPECT_EQ(std::get<std::string>(game[0]), "--a");
  // A single string value is stored as a list of one, so code reading a Conditional handles one
  // form only.
  EXPECT_EQ(std::get<Conditional>(game[1]).values, std::vector<std::string>{"--b"});
  // Rules left out of an argument object give an empty list, the same as the explicit empty list
  // in the third argument.
  EXPECT_TRUE(std::get<Conditional>(game[1]).rules.empty());
  EXPECT_EQ(std::get<Conditional>(game[2]).values, (std::vector<std::string>{"--c", "--d"}));
}

TEST(MojangFormats, DefaultsOfSmallRecords) {
  auto v = decode_version_json(
      R"({"logging":{"client":{"argument":"-D${path}","file":{"id":"x.xml","url":"u"}}},"downloads":{"client":{"sha1":"ab"}},
          "libraries":[{"name":"a:b:c","rules":[{"action":"allow"}]}]})");
  ASSERT_TRUE(v) << v.error();
  // Missing fields do not all default alike: the hash stays an empty optional, whereas the size
  // becomes 0 and the client's url an empty string. A size of 0 can thus mean that the document
  // gave none.
  EXPECT_EQ(v->logging->file.file.sha1, std::nullopt);
  EXPECT_EQ(v->logging->file.file.size, 0u);
  EXPECT_EQ(v->client->url, "");
  // A library's rules are an optional list, unlike those of an argument. Their os and features
  // stay unset when the document omits them.
  const Rule& rule = v->libraries[0].rules->at(0);
  EXPECT_FALSE(rule.os);
  EXPECT_FALSE(rule.features);
  auto m = decode_runtime_manifest(R"({"files":{"bin":{"type":"directory"}}})");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->files.at("bin").executable);
  auto assets = decode_asset_index(R"({"objects":{"a":{"hash":"ab","size":1},"a":{"hash":"cd","size":2}}})");
  ASSERT_TRUE(assets);
  // The later entry wins for a repeated asset name: "ab" is read first, then replaced by "cd".
  EXPECT_EQ(assets->objects.at("a").hash, "cd");
}

}  // namespace
}  // namespace orvelle
