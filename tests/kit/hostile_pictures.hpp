// Pictures as a hostile author posts them, made at test time: a few hundred bytes to a few
// hundred KB whose header stays within every bound, while decoding them as they ask costs
// gigabytes or minutes.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orvelle::testkit {

// An animation of `frames` frames of one pixel each on a canvas of `width` × `height`: a
// decoder that builds every frame at the canvas's size needs frames × canvas × 4 bytes.
std::string animated_webp(int width, int height, int frames);

// A GIF whose screen is `screen_width` × `screen_height` and whose one picture is
// `width` × `height` (one pixel drawn).
std::string gif_picture(int screen_width, int screen_height, int width, int height);

// A progressive JPEG of `width` × `height` (a smooth gradient) whose last scan is repeated
// `repeats` times: each one is another decoding pass.
std::string jpeg_repeating_its_last_scan(int width, int height, int repeats);

// The fake world's hostile pictures by name (see fake_community.cpp), or nothing.
std::optional<std::string> hostile_picture(std::string_view name);

}  // namespace orvelle::testkit
