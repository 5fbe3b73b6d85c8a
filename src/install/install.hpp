// The install pipeline: brings the game folder to what the current modpack needs and
// answers everything the launch needs to build the game's command line.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/settings.hpp"
#include "install/host_profile.hpp"
#include "install/mojang_formats.hpp"
#include "install/progress.hpp"
#include "install/work_lists.hpp"
#include "modpack/modpack.hpp"

namespace orvelle {

inline constexpr std::string_view kLabelChecking = "Vérification du jeu";
inline constexpr std::string_view kLabelFinishing = "Finalisation";
inline constexpr std::string_view kVersionNotFound = "Minecraft {} est introuvable chez Mojang.";
inline constexpr std::string_view kGameFolderWriteFailed = "Écriture impossible dans le dossier du jeu.";

// What the launch needs; the game's own arguments are copied with their conditions, which
// the launch evaluates.
struct InstalledGame {
  std::filesystem::path game_dir;
  std::filesystem::path java_executable;
  std::string version_name;  // the Fabric profile's id
  std::string version_type;  // the Minecraft version's type
  std::string main_class;    // the Fabric profile's main class
  std::vector<std::filesystem::path> class_path;
  std::string asset_index_id;
  std::filesystem::path natives_dir;
  std::vector<Argument> game_arguments;
  std::vector<Argument> jvm_arguments;
  std::vector<Argument> default_user_jvm_arguments;
  std::optional<LoggingPair> logging;  // template holding "${path}", and the file
};

// instance/installed.json: the modpack installed last.
struct Installed {
  std::uint32_t revision = 0;
  std::optional<std::string> version;
  std::string minecraftVersion;

  bool operator==(const Installed&) const = default;
};

std::filesystem::path installed_path(const std::filesystem::path& game);
// Pretty-printed, two spaces, no line feed after the closing brace.
std::string installed_text(const Installed& installed);
// Unknown keys ignored, a key twice refused, "version" absent or null is none.
std::expected<Installed, std::string> parse_installed(std::string_view text);

struct InstallRequest {
  std::filesystem::path game_dir;
  const Settings& settings;  // only javaPath is read
  const Modpack& modpack;
  std::string api_base;      // https, no trailing "/"
  std::string access_token;  // bearer of the modpack's files and the resource pack address
};

// Safe to repeat: a complete folder is only checked, a damaged one repaired. Progress goes
// to `reporter`; `client` fetches the metadata and is the model of the download clients.
Result<InstalledGame> ensure_installed(const InstallRequest& request, HttpClient& client, ProgressReporter& reporter,
                                       const HostProfile& host = this_host());

}  // namespace orvelle
