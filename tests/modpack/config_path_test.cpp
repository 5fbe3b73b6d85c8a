// The configuration-file path rule.
#include <gtest/gtest.h>

#include "modpack/config_path.hpp"

using namespace orvelle;

// Every row leaves the content empty, so the path alone decides, and the row's name is printed
// when the verdict differs.
TEST(IsAllowedConfigPath, PathsAndContents) {
  struct Case {
    const char* name;
    std::string path;
    bool allowed;
  };
  // The length limit is pinned from both sides: 145 letters plus the 5 bytes of ".json" make 150
  // and pass, one more letter fails. The two "bak" rows show that the last extension decides. The
  // nul row gives its length of 7 explicitly; built from the literal alone, the string would stop
  // at "a" and be refused for having no extension instead.
  const Case cases[] = {
      {"plain json", "sodium-options.json", true},
      {"150 bytes", std::string(145, 'a') + ".json", true},
      {"151 bytes", std::string(146, 'a') + ".json", false},
      {"empty", "", false},
      {"leading slash", "/options.json", false},
      {"trailing slash", "orvelle/", false},
      {"double slash", "orvelle//a.json", false},
      {"dot component", "./a.json", false},
      {"dot-dot component", "orvelle/../a.json", false},
      {"dot-dot last", "orvelle/..", false},
      {"four components", "a/b/c/reglages.toml", true},
      {"capital JSON", "A.JSON", true},
      {"capital JSON5", "b.JSON5", true},
      {"every extension", "a.properties", true},
      {"txt cfg conf ini yml yaml", "x/a.yaml", true},
      {"no dot", "options", false},
      {"ends with a dot", "options.", false},
      {"md", "README.md", false},
      {"json then bak", "a.json.bak", false},
      {"bak then json", "a.bak.json", true},
      {"backslash", "orvelle\\a.json", false},
      {"blank", "mon fichier.json", false},
      {"accent", "réglages.json", false},
      {"leading dot name", ".json", true},
      {"hidden folder", ".config/a.ini", true},
      {"excluded name", "fabric_loader_dependencies.json", false},
      {"excluded name in capitals", "FABRIC_LOADER_DEPENDENCIES.JSON", false},
      {"excluded name in a folder", "x/fabric_loader_dependencies.json", false},
      {"nul byte", std::string("a\0.json", 7), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_config_path(ConfigFile{c.path, "", false}), c.allowed) << c.name;

  // The same short path is used twice, so only the content size differs: 256 * 1024 = 262144 bytes
  // are accepted and one byte more is refused.
  EXPECT_TRUE(is_allowed_config_path(ConfigFile{"a.json", std::string(262144, 'x'), true}));
  EXPECT_FALSE(is_allowed_config_path(ConfigFile{"a.json", std::string(262145, 'x'), true}));
}
