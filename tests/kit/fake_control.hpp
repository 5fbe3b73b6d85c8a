// The fake world's control route, for end-to-end tests that drive the world from outside
// its process (tests/e2e/world.mjs):
//   POST /__control/next-player {"player": role, uuid or name} — who signs in next;
//   POST /__control/script {"method", "path", "status", "body", "delayMs", "cutConnection",
//                           "times", "contentType"} — scripts any route with `Scripted`;
//   POST /__control/clear-scripts;
//   POST /__control/requests — every request received but these, bodies in Base64.
#pragma once
#include "kit/fake_sign_in.hpp"
#include "kit/fake_world.hpp"

namespace orvelle::testkit {

inline constexpr const char* kFakeControlPrefix = "/__control";

// `sign_in` must outlive the world's use of the routes.
void add_control_routes(FakeWorld& world, FakeSignIn& sign_in);

}  // namespace orvelle::testkit
