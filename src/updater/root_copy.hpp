// The administrator's steps on an AppDir in a folder of root's. What they copy lies in the
// player's folders (the unpacked tree, the backup), so root trusts none of it: it copies
// the source's content into a folder of its own beside the AppDir, which no one else may
// enter, gives every entry to root with no set-id bit and no group or other write,
// flushes it, and checks there that the copy hashes to what the launcher read and matched
// to the signed manifest, owners included, before anything moves. Every path root acts
// on is the AppDir's or a fixed name beside it, below folders no other account can
// change, named relative to the AppDir's folder root entered and checked once; the source
// is the folder the launcher read, reached from "/" through no link and read through the
// folder root held. Nothing root runs follows a link it did not make, and root's script
// says only its own fixed sentences, one at every exit that fails.
#pragma once
#include <expected>
#include <filesystem>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

// Mode bits the administrator's copy drops: set-user-id, set-group-id, sticky, group and
// other write.
inline constexpr unsigned kRootDroppedModeBits = 07022;
// The mode packaging/release gives the AppDir itself, which its manifest does not list.
inline constexpr unsigned kAppDirMode = 0755;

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

// What root's copy of a tree must be: its digest, and the most bytes root may read to make
// it (the signed sizes, in tar's blocks); and the tree's folder the launcher read, by its
// device and inode, the only one root copies.
struct RootCopyCheck {
  std::string digest;
  std::uint64_t bytes = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};

// The check root's copy of `tree` must pass. The tree is read once: it must hold exactly
// the entries its signed manifest lists, each with its kind, content and mode (less the
// dropped bits), each file with one link, and the copy's entries must all be root's. With
// `version`, the manifest must be signed as that release's (packaging/release signs
// "Orvelle VERSION manifest").
std::expected<RootCopyCheck, std::string> root_copy_digest(const std::filesystem::path& tree,
                                                           std::string_view public_key,
                                                           std::optional<std::string_view> version = std::nullopt);

// Root's script that puts its checked copy of `source` in place of the AppDir at `app`;
// the old AppDir waits in `old_slot` (a name beside it) until the copy is in. Exit 11:
// nothing replaced (a folder above the AppDir refused among the reasons); 12: the old
// AppDir put back; 14: the source refused, nothing changed. Every failing exit says why on
// the error stream, in one of root's own sentences.
std::string root_install_script(const std::filesystem::path& app, const std::filesystem::path& old_slot,
                                const std::filesystem::path& source, const RootCopyCheck& check);

// Root's script that puts the old version back at `app`: its own old AppDir from
// `old_slot` when nothing stands at the AppDir's path (a power cut between its two
// moves), else its checked copy of `backup`, what stood there set aside until the copy is
// in. Exit 14: the backup refused or not placed, nothing changed.
std::string root_restore_script(const std::filesystem::path& app, const std::filesystem::path& old_slot,
                                const std::filesystem::path& backup, const RootCopyCheck& check);

// A shell condition: `path` is a folder and not a link; when not, it says so on the error
// stream, as root's scripts do.
std::string real_folder_test(const std::filesystem::path& path);

// Why root may not act on the AppDir at `app`, or none: its folder must be on no medium
// mounted for a user, and every folder from "/" down to the AppDir's own must be root's
// and closed to group and others, or root could be made to act where another account
// points it. A sticky folder above the AppDir's own is closed enough: no other account
// may move root's folder out of it.
std::optional<std::string> folders_above_refusal(const std::filesystem::path& app);

// The same check as a shell condition, as root's scripts make it; when it fails it says
// so on the error stream.
std::string folders_above_test(const std::filesystem::path& app);

// What root's steps leave beside the AppDir when stopped short: a killed step's folder, or
// an old AppDir no step put back or removed.
struct RootLeftover {
  enum class Kind { copy, old_app };
  Kind kind;
  std::filesystem::path path;
};

// Those beside the AppDir at `app`, but the old AppDir named `needed` (a pending
// installation's, which may still go back). Root's scripts remove them before their copy.
std::vector<RootLeftover> root_leftovers(const std::filesystem::path& app, const std::filesystem::path& needed);

}  // namespace orvelle
