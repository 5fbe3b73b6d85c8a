// The avatar service of the fake world, under "/avatars": a bust and a face PNG for each
// demo player, "/avatars/bust/{size}/{uuid}.png" and "/avatars/face/{size}/{uuid}.png";
// any other uuid is unknown (404), as a skin service answers for a name it never saw.
#pragma once
#include <string>

#include "kit/fake_world.hpp"

namespace orvelle::testkit {

inline constexpr const char* kFakeAvatarPrefix = "/avatars";

void add_avatar_routes(FakeWorld& world);

// A small square PNG of one colour with a lighter band (the "face" or "bust" look).
std::string solid_png(unsigned width, unsigned height, unsigned rgb, unsigned band_rgb);

}  // namespace orvelle::testkit
