/*
 * Works out the configuration and data folders from the environment, falling back on the home
 * folder. Nothing is created or checked on disk, and each folder succeeds or fails by itself.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace orvelle {
namespace {

// An empty or relative HOME counts as unset, and the user database is asked next.
std::expected<std::filesystem::path, std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return std::filesystem::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir == '/')
    return std::filesystem::path(pw->pw_dir);
  return std::unexpected(std::string("unknown path: home directory not found"));
}

std::expected<std::filesystem::path, std::string> base_dir(const char* variable, const char* fallback) {
  // Relative values are invalid per the XDG base directory rules and are ignored.
  if (const char* v = std::getenv(variable); v != nullptr && *v == '/')
    return std::filesystem::path(v) / kAppIdentifier;
  // Reached only without a usable variable: a home of /home/u and the fallback .config give
  // /home/u/.config/com.orvelle.vivero.
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / fallback / kAppIdentifier;
}

}  // namespace

AppFolders resolve_app_folders() {
  return AppFolders{base_dir("XDG_CONFIG_HOME", ".config"), base_dir("XDG_DATA_HOME", ".local/share")};
}

}  // namespace orvelle
