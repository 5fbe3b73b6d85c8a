// Staff members' personal mods in instance/mods-staff: the staff gate, the name rule, the
// enabled and ".disabled" forms, listing, adding, and what the launch needs of the folder.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/command_error.hpp"
#include "core/command_table.hpp"
#include "core/json.hpp"

namespace orvelle {

struct AppContext;

inline constexpr std::string_view kStaffOnly = "Les mods personnels sont réservés au staff.";
inline constexpr std::string_view kModifyFailed = "Impossible de modifier les mods personnels.";
inline constexpr std::string_view kOpenFolderFailed = "Impossible d'ouvrir le dossier.";
inline constexpr std::string_view kNotAJar = "{} : ce n'est pas un fichier .jar.";
inline constexpr std::string_view kSourceMissing = "{} : fichier introuvable.";
inline constexpr std::string_view kSourceTooLarge = "{} : fichier trop volumineux (512 Mo maximum).";
inline constexpr std::string_view kJarFilterName = "Mods Fabric (.jar)";

inline constexpr std::uint64_t kMaxModJarBytes = 536'870'912;  // 512 MiB
inline constexpr std::string_view kDisabledSuffix = ".disabled";

struct PersonalMod {
  std::string file;  // the enabled name
  std::string name;
  std::optional<std::string> version;
  std::uint64_t size = 0;
  bool enabled = true;
  std::vector<std::string> issues;

  bool operator==(const PersonalMod&) const = default;
};

struct ModLabel {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> version;
};

Json personal_mod_json(const PersonalMod& mod);
Json serialize_personal_mods(const std::vector<PersonalMod>& mods);

// The game directory of a staff member, or the refusal; reads the settings every call.
Result<std::filesystem::path> require_staff_game_dir(AppContext& ctx);
std::filesystem::path staff_mods_dir(const std::filesystem::path& game_dir);

// The last component of a path as given, as text (a trailing "/" ignored; none for "." or "..").
std::string last_component(const std::filesystem::path& path);
bool is_jar_file_name(std::string_view name);
bool is_valid_mod_file_name(std::string_view name);

// Renames between folder/file and folder/file.disabled; a missing source is no error.
std::error_code set_mod_file_enabled(const std::filesystem::path& folder, std::string_view file, bool enabled);
// The jar's path on disk (with ".disabled" for a disabled mod).
std::filesystem::path personal_mod_path(const std::filesystem::path& folder, const PersonalMod& mod);

ModLabel read_mod_label(const std::filesystem::path& jar);
// Regular .jar files (enabled or disabled) sorted by lower-cased name; issues empty.
std::vector<PersonalMod> list_mod_jars(const std::filesystem::path& folder);

// Deletes every file of the folder whose declared id is one of `ids`; the sorted labels.
std::vector<std::string> remove_mods_provided_by_modpack(const std::filesystem::path& folder,
                                                         const std::vector<std::string>& ids);

// "-Dfabric.addMods=<folder>" when both settings hold and an enabled jar is there.
std::optional<std::string> fabric_add_mods_arg(const std::filesystem::path& game_dir, bool staff_rank,
                                               bool personal_mods_enabled);

// The {mods, errors, removed} answer of the add commands.
Result<Json> add_personal_mod_files(AppContext& ctx, const std::filesystem::path& folder,
                                    const std::vector<std::filesystem::path>& sources);

// The native file dialog for mod jars (also used by the staff mod upload): the chosen
// paths, none when cancelled.
Result<std::vector<std::filesystem::path>> pick_jar_files(AppContext& ctx);

void register_personal_mods_commands(CommandTable& table);

}  // namespace orvelle
