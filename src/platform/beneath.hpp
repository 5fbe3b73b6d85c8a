// Trees whose symbolic links must never lead out of their root folder (the self-update's
// bundle, the Java runtime): where a link leads, followed on disk as the system would, and
// folders opened beneath the root without following any link. Every walk holds one open
// folder and takes one step per component, so its cost grows with its length alone.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvelle {

// Where the link at `link` (below `root`) whose content is `target` leads: its components below
// the root, every link met on the way followed on disk one component at a time. None when the
// way is absolute, climbs above the root, goes through more links than the system allows, or
// holds a control character; when the target (or one met) is as long as the system's path
// limit or longer; and when the link's own folders are reached through a link.
std::optional<std::vector<std::string>> link_destination_beneath(const std::filesystem::path& root,
                                                                 std::string_view link, std::string_view target);

// Whether a folder between `root` and the entry at `relative` is a symbolic link on disk
// (anything written there would land wherever it points), climbs above the root or holds a
// control character.
bool crosses_link_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);

// The folder at `relative` below `root`, created with its parents where missing, opened
// without following a link anywhere below the root (the root itself is followed). A
// component with a control character, or a root with a NUL, is refused (EINVAL).
std::expected<int, std::error_code> open_folder_beneath(const std::filesystem::path& root,
                                                        const std::filesystem::path& relative);

}  // namespace orvelle
