// The administrator's copy of a tree from the player's folders: made by root, given to
// root with no group or other write and no set-id bits, and put in place only when it
// hashes to what the launcher read and checked against the tree's signed manifest. The
// player's processes can change the source up to the copy, never the copy itself.
#pragma once
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace orvelle {

// Mode bits the administrator's copy drops: set-user-id, set-group-id, group and other write.
inline constexpr unsigned kRootDroppedModeBits = 06022;

// One line of the signed manifest: "path\tkind\tmode\tsize\tsha256\ttarget".
struct ManifestEntry {
  char kind = '?';
  unsigned mode = 0;
  std::string size;
  std::string sha256;
  std::string target;
};

// The manifest's entries by path; lines that are not entries are left out.
std::map<std::string, ManifestEntry> parse_manifest_entries(std::string_view manifest);

// The digest the root copy of `tree` must have. The tree is read once: every entry its
// signed manifest lists must be there with its kind, content and mode (less the dropped
// bits); entries it does not list are refused unless `strays_allowed` (a backup keeps
// what a file manager added to the old folder).
std::expected<std::string, std::string> root_copy_digest(const std::filesystem::path& tree,
                                                         std::string_view public_key, bool strays_allowed);

// Shell commands, run as root, that copy `from` to `to` (replaced) and succeed only when
// the copy has `digest`; a copy that fails is removed.
std::string root_copy_commands(const std::filesystem::path& from, const std::filesystem::path& to,
                               std::string_view digest);

}  // namespace orvelle
