// The fake world with the staff routes and a headless app signed in as a staff member.
#pragma once
#include <memory>

#include "core/launcher_log.hpp"
#include "kit/fake_admin.hpp"
#include "kit/fake_world.hpp"
#include "kit/headless_app.hpp"
#include "kit/memory_secret_store.hpp"

namespace orvelle::testkit {

inline constexpr const char* kStaffToken = "mc-staff-token-0123456789abcdef";

struct AdminWorld {
  explicit AdminWorld(bool signed_in = true) {
    world.export_environment();
    if (signed_in) app->context().session.set_session(kStaffToken);
  }

  // Requests that reached the world, other than those of the demo's own checks.
  std::vector<FakeRequest> sent() const { return world.requests(); }

  static std::vector<std::string> log_texts() {
    std::vector<std::string> texts;
    for (const auto& entry : log_buffer_snapshot()) texts.push_back(entry.text);
    return texts;
  }

  FakeWorld world;
  FakeAdmin admin{world};
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::unique_ptr<HeadlessApp> app =
      std::make_unique<HeadlessApp>(test_auth_config(world.base_url()), std::filesystem::path{},
                                    HeadlessOptions{.secrets = secrets});
};

// A name from outside as the sentences show it: set apart between FSI and PDI.
inline std::string iso(const std::string& name) { return "\u2068" + name + "\u2069"; }

inline std::string message_of(const Reply& reply) {
  if (reply.ok || !reply.value.is_object()) return "ok";
  return reply.value.value("message", "");
}

}  // namespace orvelle::testkit
