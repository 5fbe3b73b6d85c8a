/*
 * Prepares the modpack's own files: download items for its jars, removal of other jars, and
 * configuration files. The three functions share no state; the names in the modpack are what ties
 * the jars fetched to the jars kept.
 */
#include "install/modpack_files.hpp"

#include <algorithm>
#include "core/text.hpp"
#include "install/game_paths.hpp"
#include "platform/file_read.hpp"
#include "platform/player_file.hpp"

namespace orvelle {
namespace {

// Ignores case: "a.JAR" is a jar, while ".jar" and "a.jar.off" are not. The unsigned char matters
// because std::tolower is undefined for negative values.
bool is_jar_name(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "jar";
}

}  // namespace

Result<std::vector<DownloadItem>> build_mod_items(const std::filesystem::path& game, const Modpack& modpack,
                                                  const std::string& api_base, const std::string& access_token) {
  std::vector<DownloadItem> items;
  items.reserve(modpack.mods.size());
  for (const ModFile& mod : modpack.mods) {
    auto path = join_download_path(game / "instance" / "mods", mod.file);
    if (!path) return std::unexpected(path.error());
    // The address uses the digest and the disk uses the modpack's name, so renaming a mod does not
    // change where it is fetched from.
    items.push_back({ExpectedDigest{ExpectedDigest::Kind::sha256, mod.sha256}, api_base + "/modpack/files/" + mod.sha256,
                     std::move(*path), access_token, mod.size, false});
  }
  return items;
}

std::error_code prune_stray_mods(const std::filesystem::path& root, const std::filesystem::path& folder,
                                 const std::vector<std::string>& names) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder that cannot be opened, such as one not created yet, counts as having nothing to
  // prune.
  if (ec) return {};
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return ec;
    // Links are not followed: a link to a folder is not entered, and a stray link named like a jar
    // is removed itself, not its target.
    auto status = it->symlink_status(ec);
    if (ec) return ec;
    const auto& path = it->path();
    if (std::filesystem::is_directory(status)) {
      if (auto error = prune_stray_mods(root, path, names)) return error;
      continue;
    }
    std::string name = path.filename().string();
    if (!is_jar_name(name)) continue;
    if (is_valid_utf8(name) && std::ranges::find(names, name) != names.end()) continue;
    write_stderr_line("[jeu] mod retiré (absent du modpack) : " + path.string());
    std::filesystem::remove(path, ec);
    if (ec) return ec;
  }
  // A failed increment makes the iterator equal to the end, so the loop stops without reaching its
  // own test.
  if (ec) return ec;
  return {};
}

Status write_config_files(const std::filesystem::path& game, const std::vector<ConfigFile>& configs) {
  for (const ConfigFile& config : configs) {
    auto target = join_game_path(game / "instance" / "config", config.path);
    if (!target) return std::unexpected(target.error());
    std::error_code ec;
    bool exists = std::filesystem::exists(*target, ec);
    if (!ec && exists) {
      // An existing file is left as it is, player's changes included, unless the modpack forces
      // it.
      if (!config.force) continue;
      // One byte past the content tells a longer file apart without reading it whole.
      auto current = read_file_prefix(*target, config.content.size() + 1);
      if (current && *current == config.content && is_valid_utf8(*current)) continue;
    }
    // The detail names the file: one the player made read-only stays so until they change it.
    if (auto error = replace_player_file(*target, config.content))
      return std::unexpected(fail_with_string_detail(
          kConfigWriteFailed, with_game_folder_advice(io_error_text(error) + " : " + utf8_lossy(target->native()), error)));
  }
  return {};
}

}  // namespace orvelle
