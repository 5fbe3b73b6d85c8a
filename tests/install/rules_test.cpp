/*
 * Checks which rule lists allow an entry on the macOS and Linux profiles, and how the argument
 * lists of two version files are joined. Rules are written as JSON and go through the real version
 * decoder, so decoding and evaluation are tested together. Joining keeps conditional arguments
 * with their rules and does not decide them.
 */
#include "install/rules.hpp"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

// The list is wrapped in a single library because rules are decoded as part of a version file;
// "[]" must still come back as a present, empty list for the last line to read it.
std::vector<Rule> rules_of(const std::string& json) {
  auto v = decode_version_json(R"({"libraries":[{"name":"a:b:c","rules":)" + json + "}]}");
  EXPECT_TRUE(v) << (v ? "" : v.error());
  return *v->libraries.at(0).rules;
}

struct RuleCase {
  const char* rules;
  FeatureTable features;
  bool mac;    // the tables written for macOS
  bool linux;  // the same rules on this build's Linux profile
};

// An empty list allows, but a list in which no rule holds refuses. With allow followed by disallow
// for osx, both hold on macOS and the later one refuses; on Linux only the first holds, so it
// allows. "Allow" with a capital does not count as allow, and a feature missing from the table
// counts as false, so a rule asking for "absent":false holds.
TEST(Rules, LastHoldingRuleDecidesOnEachHost) {
  const RuleCase cases[] = {
      {"[]", {}, true, true},
      {R"([{"action":"disallow"}])", {}, false, false},
      {R"([{"action":"Allow"}])", {}, false, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", {}, false, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])", {}, true, false},
      {R"([{"action":"allow","os":{"name":"windows"}}])", {}, false, false},
      {R"([{"action":"allow","os":{"name":"osx"}}])", {}, true, false},
      {R"([{"action":"allow","os":{"name":"linux"}}])", {}, false, true},
      {R"([{"action":"allow","os":{"arch":"amd64"}}])", {}, true, true},
      {R"([{"action":"allow","os":{"arch":"x86_64"}}])", {}, true, true},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", {}, false, false},
      {R"([{"action":"allow","os":{"name":"osx","versionRange":{"max":"10.5"}}}])", {}, false, false},
      {R"([{"action":"allow","os":{"versionRange":{"min":"a"}}}])", {}, true, true},
      {R"([{"action":"allow","os":{"versionRange":{"min":"a","max":"b"}}}])", {}, true, true},
      {R"([{"action":"allow","os":{"versionRange":{}}}])", {}, true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", {}, false, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", {{"has_custom_resolution", true}}, true, true},
      {R"([{"action":"allow","features":{"absent":false}}])", {}, true, true},
      {R"([{"action":"allow","features":{}}])", {}, true, true},
  };
  for (const auto& c : cases) {
    auto rules = rules_of(c.rules);
    EXPECT_EQ(rules_allow(rules, c.features, macos_host_profile()), c.mac) << c.rules;
    EXPECT_EQ(rules_allow(rules, c.features, linux_host_profile()), c.linux) << c.rules;
  }
}

// Two Mojang entries and three Fabric ones give five, so index 3 is Fabric's second entry, the
// conditional one, with its rule still attached.
TEST(Rules, CombinedListsPutMojangFirstAndIgnoreFabricDefaults) {
  auto mojang = decode_version_json(R"({"arguments":{"jvm":["m1","m2"],"game":["g"]}})");
  auto fabric = decode_version_json(
      R"({"mainClass":"","arguments":{"jvm":["f1",{"rules":[{"action":"allow"}],"value":"f2"},"f3"],"default-user-jvm":["x"]}})");
  auto combined = combine_arguments(*mojang, *fabric);
  ASSERT_EQ(combined.jvm.size(), 5u);
  EXPECT_EQ(std::get<std::string>(combined.jvm[0]), "m1");
  EXPECT_EQ(std::get<Conditional>(combined.jvm[3]).rules.size(), 1u);
  EXPECT_EQ(combined.game.size(), 1u);
  EXPECT_TRUE(combined.default_user_jvm.empty());
}

}  // namespace
}  // namespace orvelle
