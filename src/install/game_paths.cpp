#include "install/game_paths.hpp"

#include <algorithm>

#include "platform/path_names.hpp"

namespace orvelle {
namespace {

// The path syntax's own reading: "/" separates, empty and inner "." components vanish. The
// system reads a name only up to a NUL ("..\0x" would be ".."): no control character passes.
bool is_acceptable_relative(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || has_control_character(relative)) return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    auto slash = relative.find('/', start);
    auto component = relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (component == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> join_game_path(const std::filesystem::path& base, std::string_view relative) {
  if (!is_acceptable_relative(relative))
    return std::unexpected(fail_with_string_detail(kInvalidGamePath, "chemin refusé : " + std::string(relative)));
  return base / std::filesystem::path(std::string(relative));
}

std::optional<MavenPath> maven_path(std::string_view name) {
  auto first = name.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = name.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto third = name.find(':', second + 1);
  std::string_view group = name.substr(0, first);
  std::string_view artifact = name.substr(first + 1, second - first - 1);
  std::string_view version =
      name.substr(second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1);
  std::optional<std::string_view> classifier;
  std::string_view extension = "jar";
  if (third != std::string_view::npos) {
    auto fourth = name.find(':', third + 1);
    std::string_view rest =
        name.substr(third + 1, fourth == std::string_view::npos ? std::string_view::npos : fourth - third - 1);
    if (auto at = rest.find('@'); at != std::string_view::npos) {
      extension = rest.substr(at + 1);
      rest = rest.substr(0, at);
    }
    classifier = rest;
  }
  MavenPath out;
  std::string g(group), a(artifact), v(version), e(extension);
  if (classifier) {
    std::string c(*classifier);
    out.key = g + ":" + a + ":" + c;
    out.file_name = a + "-" + v + "-" + c + "." + e;
  } else {
    out.key = g + ":" + a;
    out.file_name = a + "-" + v + "." + e;
  }
  std::string folders = g;
  std::ranges::replace(folders, '.', '/');
  out.path = folders + "/" + a + "/" + v + "/" + out.file_name;
  return out;
}

Result<std::filesystem::path> natives_dir(const std::filesystem::path& game, std::string_view version_id) {
  return join_game_path(game / "natives", version_id);
}

}  // namespace orvelle
