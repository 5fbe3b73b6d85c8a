// Version texts: the semantic-version order of the update check, and the plain
// major.minor.patch comparison of the recovery at start.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvelle {

// Cut at the first "-" or "+", then exactly three decimal numbers that fit 64 bits.
std::optional<std::array<std::uint64_t, 3>> parse_version(std::string_view text);

// The numbers when both parse, else exact equality.
bool version_at_least(std::string_view a, std::string_view b);

// Semantic-version precedence (pre-releases before their release, build metadata
// ignored); none when either text is not a semantic version.
std::optional<int> semver_compare(std::string_view a, std::string_view b);

}  // namespace orvelle
