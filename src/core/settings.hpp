// The player's settings in settings.json, loaded afresh by every user.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/command_error.hpp"
#include "core/command_table.hpp"
#include "core/json.hpp"
#include "platform/folders.hpp"

namespace orvelle {

struct Settings {
  std::uint32_t ramMinMb = 2048;
  std::uint32_t ramMaxMb = 4096;
  std::string jvmArgs;
  std::optional<std::string> javaPath;
  bool fullscreen = false;
  std::uint32_t windowWidth = 1280;
  std::uint32_t windowHeight = 720;
  bool autoConnect = false;
  bool minimizeWhilePlaying = false;
  bool openLogsOnLaunch = false;
  std::optional<std::string> gameDir;
  bool betaChannel = true;
  bool staffRank = false;
  bool personalModsEnabled = true;
  bool importOffered = false;

  bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view kRamRefusal = "La mémoire maximale doit être comprise entre 512 Mo et 64 Go.";
inline constexpr std::string_view kJvmArgsRefusal = "Les arguments JVM sont trop longs.";
inline constexpr std::string_view kJavaPathRefusal = "Java est introuvable à l'emplacement indiqué.";
inline constexpr std::string_view kGameDirRefusal = "Le dossier du jeu doit être un chemin absolu.";
inline constexpr std::string_view kGameDirColonRefusal =
    "Le chemin du dossier du jeu ne peut pas contenir « : », qui sépare les fichiers du chemin de classes du jeu : "
    "choisissez un dossier dont le chemin ne contient aucun « : ».";
inline constexpr std::string_view kSaveFailed = "Impossible d'enregistrer les paramètres.";
inline constexpr std::string_view kConfigDirMissing = "Dossier de configuration introuvable.";
inline constexpr std::string_view kDataDirMissing = "Dossier de données introuvable.";
inline constexpr std::string_view kOpenGameFolderFailed = "Impossible d'ouvrir le dossier du jeu.";

Json settings_json(const Settings& settings);
// Missing keys take their defaults, unknown keys are ignored, a wrong type refuses the whole value.
std::expected<Settings, std::string> settings_from_json(const Json& value);
// The text of settings.json: UTF-8, one strict JSON document, then as above.
std::expected<Settings, std::string> parse_settings(std::string_view text);

Result<std::filesystem::path> settings_path(const AppFolders& folders);
Settings load_settings(const AppFolders& folders);
Status save_settings_file(const AppFolders& folders, const Settings& settings);
Result<std::filesystem::path> game_dir(const AppFolders& folders, const Settings& settings);
// Whether a game folder's path holds the class path's separator, ":": the game could not start there.
inline bool splits_class_path(std::string_view game_folder) { return game_folder.find(':') != std::string_view::npos; }

// Validates, clamps and saves what the page sent; answers the record as saved.
Result<Settings> save_settings(const AppFolders& folders, Settings sent);

void register_settings_commands(CommandTable& table);

}  // namespace orvelle
