// Paths under the game folder built from outside names: every such name goes through
// join_game_path, which refuses anything that could leave its folder.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"

namespace orvelle {

inline constexpr std::string_view kInvalidGamePath = "Un fichier du jeu a un chemin invalide.";

// A file is downloaded under its name with this suffix, then renamed.
inline constexpr std::string_view kPartialSuffix = ".part";

// Base joined with a relative path that is not empty, has no root, no ".." component and no
// component longer than the system's name limit.
Result<std::filesystem::path> join_game_path(const std::filesystem::path& base, std::string_view relative);

// The same for a file to download: the path names a file (it ends in no "/" or "."), and that
// name with kPartialSuffix fits the system's name limit.
Result<std::filesystem::path> join_download_path(const std::filesystem::path& base, std::string_view relative);

// The same for a file that reaches Java's class path or native library path: both are lists
// that ":" separates, so a name holding one would add entries of its choosing.
Result<std::filesystem::path> join_class_path_download(const std::filesystem::path& base, std::string_view relative);

struct MavenPath {
  std::string key;        // group:artifact or group:artifact:classifier
  std::string path;       // group/as/folders/artifact/version/file
  std::string file_name;
};

// group:artifact:version[:classifier[@extension]]; none for fewer than three parts.
std::optional<MavenPath> maven_path(std::string_view name);

// {game}/natives/{version id}, the id without ":" as it names the native library path.
Result<std::filesystem::path> natives_dir(const std::filesystem::path& game, std::string_view version_id);

}  // namespace orvelle
