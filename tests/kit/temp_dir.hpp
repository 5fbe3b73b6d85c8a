#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvelle::testkit {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  // A fresh folder inside `parent` (which must exist).
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// The permission bits (set-id and sticky included) of what stands at `path`, a link itself
// when it is one; none when nothing does.
unsigned mode_of(const std::filesystem::path& path);

// The names in `folder`, sorted; none when it cannot be listed.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// The id of a process that has ended: a child that exited and was reaped.
pid_t gone_pid();

// Every regular file under `root` whose bytes contain `needle` (a secret must be in none).
std::vector<std::filesystem::path> files_containing(const std::filesystem::path& root, const std::string& needle);

}  // namespace orvelle::testkit
