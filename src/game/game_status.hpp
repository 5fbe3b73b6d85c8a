// What the play panel shows: whether the installed game matches the community's modpack.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_context.hpp"
#include "core/command_table.hpp"

namespace orvelle {

// What the status needs of instance/installed.json (the record of the last install).
struct InstalledRevision {
  std::uint32_t revision = 0;
  std::optional<std::string> version;
};

// None for any problem: missing, unreadable, not an object, a required key missing or of
// the wrong type, a key given twice, text after the object.
std::optional<InstalledRevision> parse_installed_record(std::string_view text);
std::optional<InstalledRevision> read_installed_record(const std::filesystem::path& game_folder);

Result<Json> get_game_status(AppContext& ctx);

void register_game_status_commands(CommandTable& table);

}  // namespace orvelle
