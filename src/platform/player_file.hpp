// Writes into the player's folders (options, configuration files, caches, shader packs, mods),
// which the player may share through links or protect by making a file read-only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace orvelle {

// Replaces the file named `name` whole, through a temporary sibling and a rename, creating the
// missing parent folders first. Where `name` is a symbolic link, the file it resolves to is
// replaced in its own folder, so the link stays a link. An existing file keeps its permission
// bits. A file its owner made read-only, or that this process may not write, is left as it is:
// permission denied (on a volume mounted read-only: read-only file system).
// With `follow_link` false, a link at `name` is replaced by the file instead, and what it names
// is left alone: for a file the launcher puts in place of its own, whose name a link must not
// send elsewhere.
std::error_code replace_player_file(const std::filesystem::path& name, std::string_view bytes, bool follow_link = true);

// Replaces the launcher's own file `name` in the player's folders (its caches) whole, creating
// the missing parent folders first. A link at `name` is replaced by the file: the launcher
// never writes through a link it did not make.
std::error_code replace_own_file(const std::filesystem::path& name, std::string_view bytes);

// What a copy from outside the launcher's folders accepts besides a regular file (anything else
// is refused without waiting: a FIFO, a device).
struct CopySource {
  bool follow_link = true;                  // false: a link at the source's name is refused
  std::optional<std::uintmax_t> max_bytes;  // more: file too large, and nothing is written
};

// The same as replace_player_file with the content of the file `source`.
std::error_code copy_into_player_file(const std::filesystem::path& source, const std::filesystem::path& name,
                                      CopySource accepted = {});

}  // namespace orvelle
