// The game's secrets off its command line, which every account of the computer can read
// (/proc/<pid>/cmdline): Java is started as "java [JVM options] @FILE", the file readable by
// the player alone and removed once the game has ended.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/command_error.hpp"

namespace orvelle {

// The Java launcher's own @-file syntax: one argument a line, in double quotes, with the
// escapes its reader undoes, so that every byte of an argument comes back as it was.
std::string java_argument_file_text(const std::vector<std::string>& arguments);

// The major version that a runtime's release file names in JAVA_VERSION ("1.8.0_402" is 8,
// "17.0.2" is 17); none when it names none.
std::optional<int> java_release_major(std::string_view release);

// The major version of the Java this executable belongs to, from the release file of its
// home (the folder above bin, links followed); none when that cannot be read.
std::optional<int> java_major_version(const std::filesystem::path& java);

// Java reads @-files from 9 on; an unknown version is taken to (every runtime of the last
// years does, and an older one then fails to start rather than showing the token).
inline bool reads_argument_files(std::optional<int> major) { return !major || *major >= 9; }

// The JVM options before the first argument that holds a secret (or that would keep Java from
// reading @-files) stay on the command line; from that one on, and from the main class on in
// any case, everything goes into the file, in the same order.
std::size_t argument_file_start(const std::vector<std::string>& arguments, std::size_t main_class_at,
                                const std::vector<std::string>& secrets);

// One launch's argument file; removed when this object goes.
class ArgumentFile {
 public:
  explicit ArgumentFile(std::filesystem::path path) : path_(std::move(path)) {}
  ArgumentFile(ArgumentFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ArgumentFile& operator=(ArgumentFile&&) = delete;
  ~ArgumentFile();

  // What stands on the command line in place of the arguments it holds.
  std::string argument() const { return "@" + path_.string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// In `folder`, made (or set back to) mode 0700 and refused unless it is a folder of this
// user's and not a link: first every file an earlier launch left there (a launcher killed
// while its game ran) is removed, then a new file of mode 0600 holding `arguments`.
Result<ArgumentFile> write_argument_file(const std::filesystem::path& folder, const std::vector<std::string>& arguments);

}  // namespace orvelle
