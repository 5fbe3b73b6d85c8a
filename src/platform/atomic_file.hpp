// Files replaced whole: a new temporary sibling, flushed, renamed over the file.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace orvelle {

// A new file beside the one it replaces, named "<its name>.tmp-<pid>-<n>" and created exclusively:
// no other writer, and no existing file or link, is ever opened under that name. Its writer
// holds an exclusive flock on it for as long as it is open.
struct TemporarySibling {
  int fd = -1;
  std::filesystem::path path;
};

// Whether a file name has the form of a temporary sibling's ("<name>.tmp-<pid>-<n>").
bool is_temporary_name(std::string_view name);

// Creates the temporary sibling of `target` with `mode` (before the umask), after removing the
// temporaries that writers now gone (killed mid-write) left beside the same target: those it
// can lock without waiting and that carry their writer's mark, never a file only named alike.
std::expected<TemporarySibling, std::error_code> create_temporary_sibling(const std::filesystem::path& target,
                                                                          unsigned mode = 0666);

// Writes every byte to `fd`, through interrupted and partial writes.
std::error_code write_all(int fd, std::string_view bytes);

// Ends a write through `fd` into `temporary`, a sibling of `target`: flushes and closes it,
// renames it over the target and flushes the folder. On any failure, or when the write itself
// already failed (`failed`), closes and removes the temporary file instead; gives that error.
std::error_code finish_temporary_file(int fd, const std::filesystem::path& temporary,
                                      const std::filesystem::path& target, std::error_code failed = {});

// Writes bytes to a temporary sibling and renames it over the target (a link there included),
// so a reader sees either the old file or the new one, never a torn one, even with two writers
// at once. The file is created with `mode` (before the umask).
std::error_code replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                        unsigned mode = 0666);

// Test-hooks builds only (elsewhere never called): a test holds a writer or a sweep at these
// moments to bring about an interleaving for certain.
//   "sweep": the sweep has read a temporary's writer's mark and not yet acted on it.
//   "rename": a writer has closed its temporary and not yet renamed it.
void set_temporary_file_hook(std::function<void(std::string_view moment)> hook);

}  // namespace orvelle
