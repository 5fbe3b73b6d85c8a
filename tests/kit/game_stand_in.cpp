/*
 * Hands out the jar's path, fixed when the tests are compiled.
 */
#include "kit/game_stand_in.hpp"

namespace orvelle::testkit {

std::filesystem::path game_stand_in_jar() { return ORVELLE_GAME_STAND_IN_JAR; }

}  // namespace orvelle::testkit
