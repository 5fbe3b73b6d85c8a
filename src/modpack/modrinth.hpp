// Personal-mod updates through the Modrinth API: jars recognised by their SHA-1, the three
// lookups (what it is, newest for the modpack's Minecraft, newest at all) and the status rule.
#pragma once
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "core/command_table.hpp"
#include "core/json.hpp"

namespace orvelle {

struct AppContext;

inline constexpr std::string_view kUpdateCheckFailed = "Impossible de vérifier les mises à jour (Modrinth).";
inline constexpr std::string_view kModpackVersionUnknown = "Impossible de connaître la version de Minecraft du modpack.";

struct VersionFile {
  std::string url;
  std::string filename;
  std::map<std::string, std::string> hashes;  // algorithm name -> hexadecimal digest
  bool primary = false;
};

struct Version {
  std::string id;
  std::string project_id;
  std::string version_number;
  std::string version_type;
  std::vector<std::string> game_versions;
  std::string date_published;
  std::vector<VersionFile> files;
};

// Digest as Modrinth returns it -> the version.
using VersionMap = std::map<std::string, Version>;

struct ModrinthLookup {
  VersionMap current;
  VersionMap compatible;
  VersionMap newest;
};

std::expected<VersionMap, std::string> parse_version_map(std::string_view text);

// The modpack's minecraftVersion, or "Impossible de connaître la version de Minecraft du modpack.".
Result<std::string> modpack_minecraft_version(AppContext& ctx);

Json update_request_body(const Json& base, const Json& filters);
std::expected<VersionMap, std::string> modrinth_post(std::string_view path, const Json& body);
// The three requests at once; the first failure's detail in the order current, compatible, newest.
std::expected<ModrinthLookup, std::string> modrinth_lookup(const std::vector<std::string>& digests,
                                                           std::string_view minecraft_version);

// The candidate when its publication text sorts after the current one's (and it is another version).
std::optional<Version> newer_version(const Version& current, const Version* candidate);
Json latest_version_of(const Version& version);

// {"file", "status", "latest"} for one digest.
Json personal_mod_update_status(const std::string& file, const std::string& digest, const ModrinthLookup& lookup);

Result<Json> check_personal_mod_updates(AppContext& ctx);
Result<Json> update_personal_mods(AppContext& ctx, const std::vector<std::string>& files);

void register_modrinth_commands(CommandTable& table);

}  // namespace orvelle
