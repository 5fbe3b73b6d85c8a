// Other launchers' game folders on this machine, and the one options file worth taking
// over from each (read only, one level below each listed folder).
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/command_table.hpp"

namespace orvelle {

struct ImportSource {
  std::string id;
  std::string label;
  std::filesystem::path path;  // the game folder for "minecraft", else the chosen options.txt
  bool full = false;           // options, mod configurations and shaders (only "minecraft")
  bool operator==(const ImportSource&) const = default;
};

inline constexpr std::string_view kNoLauncherDetected = "Reprise des réglages : aucun launcher détecté.";

// HOME, else USERPROFILE; none when neither is set.
std::optional<std::filesystem::path> home_folder();

// The walk itself; `target` is the modpack's Minecraft version (Lunar Client profiles).
std::vector<ImportSource> detect_settings_sources(const std::optional<std::filesystem::path>& home,
                                                  const std::optional<std::string>& target);

// A dotted version such as 1.21.1; none for Default, 1.20. or 1..2.
std::optional<std::vector<std::uint32_t>> parse_dotted_version(std::string_view text);

// The target version from the modpack (when settings, session and modpack allow), the walk,
// and the "Reprise des réglages" line. Never fails.
std::vector<ImportSource> scan_import_sources(AppContext& ctx);

void register_other_launcher_commands(CommandTable& table);

}  // namespace orvelle
