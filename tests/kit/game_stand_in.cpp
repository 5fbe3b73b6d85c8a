#include "kit/game_stand_in.hpp"

#include <cstdlib>

namespace orvelle::testkit {

std::filesystem::path game_stand_in_jar() { return ORVELLE_GAME_STAND_IN_JAR; }

std::filesystem::path system_java() {
  if (const char* home = std::getenv("JAVA_HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / "bin" / "java";
  std::error_code error;
  auto resolved = std::filesystem::canonical("/usr/bin/java", error);
  return error ? std::filesystem::path("/usr/bin/java") : resolved;
}

}  // namespace orvelle::testkit
