// Takes over game options (and, from the standard game folder, mod configurations and
// shader packs) from another launcher into the community's instance.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.hpp"
#include "core/command_table.hpp"
#include "game/other_launchers.hpp"
#include "modpack/personal_mods.hpp"

namespace orvelle {

inline constexpr std::string_view kImportWhilePlaying = "Fermez Minecraft avant d'importer des réglages.";
inline constexpr std::string_view kImportWhilePlayingDetail = "import pendant le jeu";
inline constexpr std::string_view kImportSourceMissing = "Ces réglages sont introuvables.";
inline constexpr std::string_view kImportCopyFailed = "La copie des réglages a échoué.";
inline constexpr std::string_view kImportNothing = "Rien à importer : ni options, ni configuration de mods, ni shaders.";
inline constexpr std::string_view kImportNothingDetail = "import vide";
// Nothing copied, some files left out for their size: the player learns which, and why.
inline constexpr std::string_view kImportNothingTaken = "Rien n'a été importé. Laissé de côté : {}.";
// One file left out: its path within the source, set apart (it may hold right-to-left
// characters), and why.
inline constexpr std::string_view kLeftOutTooLarge = "{} (plus de {} Mo)";
inline constexpr std::string_view kOptionsLabel = "Options et touches";
inline constexpr std::string_view kOptionsFilterName = "Options Minecraft (.txt)";
inline constexpr std::string_view kLoaderDependencyFile = "fabric_loader_dependencies.json";
// A mod's configuration is text of a few KiB (the modpack's own are at most 256 KiB): a larger
// file in another launcher's config folder is some mod's data, not a setting.
inline constexpr std::uintmax_t kMaxImportedConfigBytes = std::uintmax_t{16} << 20;
// A shader pack is an archive, textures included, like a mod jar: the personal mods' bound.
inline constexpr std::uintmax_t kMaxImportedShaderPackBytes = kMaxModJarBytes;

// What an import took: the copied-item labels, and each file left out with why
// ("config/cache/huge.json (plus de 16 Mo)"), so that the page can name them.
struct ImportReport {
  std::vector<std::string> items;
  std::vector<std::string> left_out;
};

Status ensure_idle_for_import(GameRuntime& runtime);

// Regular files below `source` (links neither followed nor copied, the loader's dependency
// file skipped at every depth); with overwrite off existing files are kept. A file larger than
// `max_file_bytes` is left out, and not read: it goes to `left_out`, named by its path under
// `shown`. Folders are made only for files copied into them.
std::expected<std::size_t, std::error_code> copy_dir_recursive(const std::filesystem::path& source,
                                                               const std::filesystem::path& destination,
                                                               bool overwrite, std::uintmax_t max_file_bytes,
                                                               const std::filesystem::path& shown,
                                                               std::vector<std::string>& left_out);

// `shown` names the file in the report when it is left out for its size.
Result<ImportReport> copy_options_file(const std::filesystem::path& file, const std::filesystem::path& instance,
                                       const std::string& shown);
Result<ImportReport> copy_settings_from_source(const ImportSource& source, const std::filesystem::path& game_folder);

void register_settings_import_commands(CommandTable& table);

}  // namespace orvelle
