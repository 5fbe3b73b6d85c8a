// The modpack's files in the instance: its jars in instance/mods (fetched by digest from
// the community API), nothing else there, and its configuration files in instance/config.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/command_error.hpp"
#include "install/work_lists.hpp"
#include "modpack/modpack.hpp"

namespace orvelle {

inline constexpr std::string_view kPruneFailed = "Impossible de préparer les mods.";
inline constexpr std::string_view kConfigWriteFailed = "Impossible d'écrire la configuration des mods.";

Result<std::vector<DownloadItem>> build_mod_items(const std::filesystem::path& game, const Modpack& modpack,
                                                  const std::string& api_base, const std::string& access_token);

// Deletes every jar under `folder` (depth first) whose file name is not one of `names`.
std::error_code prune_stray_mods(const std::filesystem::path& root, const std::filesystem::path& folder,
                                 const std::vector<std::string>& names);

Status write_config_files(const std::filesystem::path& game, const std::vector<ConfigFile>& configs);

}  // namespace orvelle
