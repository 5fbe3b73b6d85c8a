// The modpack's configuration files on the service: save one, remove one, or take over
// in one batch the files of the staff member's own instance/config folder.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.hpp"
#include "core/command_table.hpp"

namespace orvelle {

inline constexpr std::string_view kNoConfigFolder =
    "Le dossier config de votre jeu n'existe pas encore : lancez Minecraft une fois.";
inline constexpr std::string_view kConfigFolderReadFailed = "La lecture du dossier a échoué.";
inline constexpr std::string_view kNothingToTakeOver =
    "Aucun fichier de configuration à reprendre dans le dossier config de votre jeu.";
inline constexpr std::string_view kConfigTooLarge = "fichier trop volumineux (256 Ko maximum).";
inline constexpr std::string_view kNotText = "ce n'est pas un fichier texte.";

inline constexpr std::size_t kMaxScannedConfigs = 500;
inline constexpr int kDeepestScannedFolder = 7;  // folders below it are not entered

struct ConfigScan {
  std::vector<std::string> files;  // relative, "/"-separated
  std::size_t ignored = 0;         // regular files passed over
};

// One folder of the walk; `depth` 0 is the config folder itself.
void scan_config_folder(const std::filesystem::path& root, const std::filesystem::path& folder, int depth,
                        ConfigScan& scan);
// The walk from the config folder, the kept paths sorted in byte order.
ConfigScan collect_own_configs(const std::filesystem::path& config_folder);

Result<Json> admin_import_own_config(AppContext& ctx);

void register_config_files_commands(CommandTable& table);

}  // namespace orvelle
