// The game's stand-in: a tiny Java program built with the tests (see game_stand_in/),
// whose main class is the one the Fabric loader's profile names.
#pragma once
#include <filesystem>
#include <string_view>

namespace orvelle::testkit {

inline constexpr std::string_view kStandInMainClass = "net.fabricmc.loader.impl.launch.knot.KnotClient";
// The message the stand-in signs with the device key file.
inline constexpr std::string_view kStandInSignedMessage = "orvelle stand-in";
// How the stand-in ends: "exit:N", "crash:FILE" or "wait" (read from its environment).
inline constexpr const char* kStandInModeVariable = "ORVELLE_STAND_IN_MODE";

// The jar built with the tests.
std::filesystem::path game_stand_in_jar();

}  // namespace orvelle::testkit
