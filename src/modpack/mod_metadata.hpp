// What a Fabric mod jar declares in its fabric.mod.json, and the rules that judge it
// against the modpack: the Minecraft version requirement and the required mods.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

struct ModInfo {
  std::vector<std::string> requires_;  // "depends" keys but minecraft, fabricloader, java; sorted, once each
  std::vector<std::string> provides;   // in file order
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::vector<std::string>> minecraft;  // never empty when present

  bool operator==(const ModInfo&) const = default;
};

inline constexpr std::uint64_t kMaxFabricModJsonBytes = 1'048'576;

// The text of fabric.mod.json read into ModInfo; anything unreadable gives the empty one.
ModInfo parse_fabric_mod_json(std::string_view bytes);
// The jar's root entry "fabric.mod.json" (stored or deflated, not encrypted, checksum
// matching, at most 1 MiB); never fails: an unreadable jar gives the empty ModInfo, and so
// does anything but a regular file, without waiting (a FIFO named like a mod).
ModInfo read_fabric_mod_info(const std::filesystem::path& jar);
// The same on a jar held in memory.
ModInfo read_fabric_mod_info_from_bytes(std::string_view jar);

using VersionNumbers = std::vector<std::uint64_t>;

// "1.21-rc1" reads as 1.21; none unless every "."-piece is a decimal that fits 64 bits.
std::optional<VersionNumbers> parse_version_numbers(std::string_view text);
// Piece by piece, a missing piece counting as 0.
int compare_versions(const VersionNumbers& a, const VersionNumbers& b);

enum class RequirementAnswer { met, not_met, unknown };
RequirementAnswer version_requirement_met(const std::vector<std::string>& minecraft, const VersionNumbers& version);

// Required ids that neither the available ids nor Fabric itself supply, in order.
std::vector<std::string> missing_required_mods(const std::vector<std::string>& requires_,
                                               const std::set<std::string, std::less<>>& available);

}  // namespace orvelle
