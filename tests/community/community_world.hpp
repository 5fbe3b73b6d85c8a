// The fake world with the community's content and a headless app pointed at it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/json_record.hpp"
#include "core/launcher_log.hpp"
#include "kit/fake_community.hpp"
#include "kit/fake_world.hpp"
#include "kit/headless_app.hpp"

namespace orvelle::testkit {

inline constexpr const char* kPlayerToken = "mc-access-token-community-0123456789";
inline constexpr const char* kNetworkKind = "network";

class CommunityWorld {
 public:
  // `api_suffix`: appended to the API base as configured (trailing slashes, say).
  explicit CommunityWorld(std::string api_suffix = "") {
    world.export_environment();
    // A loaded machine may take longer than the real three seconds; the slow-picture test
    // restores the real limit.
    ::setenv("ORVELLE_TEST_IMAGES_DEADLINE_MS", "60000", 1);
    app = std::make_unique<HeadlessApp>(test_auth_config(world.base_url() + api_suffix));
  }

  void sign_in() { app->context().session.set_session(kPlayerToken); }
  Reply call(std::string_view name, Json args = Json::object()) { return app->call(name, std::move(args)); }

  // The answer with the fake world's address written as "{base}", so golden files hold still.
  std::string portable(const Json& value) const {
    std::string text = write_json_pretty(value);
    const std::string base = world.base_url();
    for (auto at = text.find(base); at != std::string::npos; at = text.find(base, at)) text.replace(at, base.size(), "{base}");
    return text;
  }

  FakeWorld world;
  FakeCommunity community{world};
  std::unique_ptr<HeadlessApp> app;
};

inline std::filesystem::path golden_path(std::string_view name) {
  return std::filesystem::path(ORVELLE_COMMUNITY_GOLDEN_DIR) / (std::string(name) + ".json");
}

// Compares with the golden file; ORVELLE_UPDATE_GOLDEN=1 rewrites it instead.
inline void expect_golden(const CommunityWorld& world, std::string_view name, const Json& answer) {
  auto text = world.portable(answer) + "\n";
  auto path = golden_path(name);
  if (std::getenv("ORVELLE_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "no golden file " << path;
  std::ostringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(text, expected.str()) << "golden " << name;
}

inline std::vector<std::string> log_texts() {
  std::vector<std::string> texts;
  for (const auto& entry : log_buffer_snapshot()) texts.push_back(entry.text);
  return texts;
}

inline Json network_rejection() {
  return Json{{"kind", "network"}, {"message", "Problème de connexion réseau. Vérifiez votre connexion et réessayez."}};
}
inline Json invalid_session_rejection() {
  return Json{{"kind", "invalid_session"}, {"message", "La session locale est invalide."}};
}
inline Json operation_rejection(std::string message) {
  return Json{{"kind", "operation_failed"}, {"message", std::move(message)}};
}

}  // namespace orvelle::testkit
