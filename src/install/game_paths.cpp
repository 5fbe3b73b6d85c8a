/*
 * Turns relative names into paths below a base folder, refusing by their text alone those that
 * could climb out. The joins are layered: the class path one refuses a colon and passes on to the
 * download one, which checks the last component and passes on to the plain one, which checks every
 * component. The disk is not consulted, so links go unnoticed here.
 */
#include "install/game_paths.hpp"

#include <limits.h>

#include <algorithm>

#include "platform/path_names.hpp"

namespace orvelle {
namespace {

// The path syntax's own reading: "/" separates, empty and inner "." components vanish. The
// system reads a name only up to a NUL ("..\0x" would be ".."): no control character passes.
bool is_acceptable_relative(std::string_view relative) {
  // Joining an absolute path would replace the base instead of extending it, hence the test for a
  // leading slash.
  if (relative.empty() || relative.front() == '/' || has_control_character(relative)) return false;
  for (auto component : path_components(relative))
    if (component == ".." || component.size() > NAME_MAX) return false;
  return true;
}

// Its ".part" must be creatable too, or every attempt of the download would fail on disk.
bool names_a_downloadable_file(std::string_view relative) {
  auto components = path_components(relative);
  // Splitting drops a trailing slash, so the raw text is tested for it. With ".part" and a
  // NAME_MAX of 255, the last component may have 250 bytes.
  return !relative.ends_with('/') && !components.empty() && components.back() != "." &&
         components.back().size() + kPartialSuffix.size() <= NAME_MAX;
}

// A colon separates search path entries on Linux: "a:b.jar" would be read as "a" and "b.jar".
bool splits_search_path(std::string_view relative) { return relative.find(':') != std::string_view::npos; }

Result<std::filesystem::path> refused(std::string_view relative) {
  return std::unexpected(fail_with_string_detail(kInvalidGamePath, "chemin refusé : " + std::string(relative)));
}

}  // namespace

Result<std::filesystem::path> join_game_path(const std::filesystem::path& base, std::string_view relative) {
  if (!is_acceptable_relative(relative)) return refused(relative);
  return base / std::filesystem::path(std::string(relative));
}

Result<std::filesystem::path> join_download_path(const std::filesystem::path& base, std::string_view relative) {
  if (!names_a_downloadable_file(relative)) return refused(relative);
  return join_game_path(base, relative);
}

Result<std::filesystem::path> join_class_path_download(const std::filesystem::path& base, std::string_view relative) {
  if (splits_search_path(relative)) return refused(relative);
  return join_download_path(base, relative);
}

// Fewer than two colons give nullopt. "a.b:c:1.0:d@zip" gives the key "a.b:c:d" and the path
// "a/b/c/1.0/c-1.0-d.zip"; with no fourth part the extension is jar.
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
    // The key leaves out the version, so two versions of one artifact share it, while the
    // classifier keeps variants apart.
    out.key = g + ":" + a + ":" + c;
    out.file_name = a + "-" + v + "-" + c + "." + e;
  } else {
    out.key = g + ":" + a;
    out.file_name = a + "-" + v + "." + e;
  }
  std::string folders = g;
  // Only the group's dots become folders; a version such as 1.0 stays one component.
  std::ranges::replace(folders, '.', '/');
  out.path = folders + "/" + a + "/" + v + "/" + out.file_name;
  return out;
}

// The id names a folder, not a download: it gets the colon check but needs no room for ".part".
Result<std::filesystem::path> natives_dir(const std::filesystem::path& game, std::string_view version_id) {
  if (splits_search_path(version_id)) return refused(version_id);
  return join_game_path(game / "natives", version_id);
}

}  // namespace orvelle
