// Mod archives added to the modpack draft, one upload per file, every refused file named
// in the answer while the others go through.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.hpp"
#include "core/command_table.hpp"

namespace orvelle {

inline constexpr std::string_view kUploadNotAJar = " : ce n'est pas un fichier .jar.";
inline constexpr std::string_view kModTooLarge = "fichier trop volumineux (512 Mo maximum).";

// {"view", "errors"}: the draft as it stands after the uploads, and one text per refused file.
Result<Json> upload_mods(AppContext& ctx, const std::string& token, const std::vector<std::filesystem::path>& paths,
                         const std::optional<std::string>& audience);

void register_mod_upload_commands(CommandTable& table);

}  // namespace orvelle
