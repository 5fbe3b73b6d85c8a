/*
 * Finds the managed Java runtime: its folder, the address of its manifest and, once installed, its
 * program. select_runtime works on the decoded catalogue alone, while java_executable looks at the
 * disk and so is useful only after the runtime's files are in place.
 */
#include "install/java_runtime.hpp"

#include "install/game_paths.hpp"

namespace orvelle {
namespace {

// Tried in this order, and the first regular file wins.
constexpr const char* kCandidates[] = {"jre.bundle/Contents/Home/bin/java", "bin/javaw.exe", "bin/java.exe",
                                       "bin/java"};

}  // namespace

Result<std::filesystem::path> runtime_dir(const std::filesystem::path& game, std::string_view component) {
  return join_game_path(game / "runtime", component);
}

Result<std::string> select_runtime(const RuntimeCatalogue& catalogue, const std::string& component,
                                   const HostProfile& host) {
  auto platform = catalogue.find(host.runtime_platform);
  if (platform != catalogue.end()) {
    auto entries = platform->second.find(component);
    // An empty list counts as absent, which also keeps front() valid. With several entries the
    // first is taken.
    if (entries != platform->second.end() && !entries->second.empty()) return entries->second.front().manifest.url;
  }
  return std::unexpected(
      fail_with_string_detail(kJavaUnavailable, "runtime " + component + " absent pour " + host.runtime_platform));
}

std::optional<std::filesystem::path> java_executable(const std::filesystem::path& runtime) {
  for (const char* candidate : kCandidates) {
    auto path = runtime / candidate;
    std::error_code ec;
    // With `ec`, a missing path gives false instead of throwing, and the next candidate is tried.
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

Result<std::filesystem::path> require_java_executable(std::optional<std::filesystem::path> found,
                                                      const std::filesystem::path& runtime) {
  if (found) return *found;
  return std::unexpected(fail_with_string_detail(kJavaBroken, "exécutable Java introuvable dans " + runtime.string()));
}

}  // namespace orvelle
