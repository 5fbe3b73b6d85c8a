/*
 * Helpers with which tests make folders, files and a dead process id, and look at what is on disk.
 * A path that cannot be opened or examined reads as an empty or zero result, while a failed
 * mkdtemp, fork or create_directories throws.
 */
#include "kit/temp_dir.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvelle::testkit {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  std::string pattern = (parent / "orvelle-test-XXXXXX").string();
  // mkdtemp writes its chosen characters over the six X's in this very buffer, so `pattern` holds
  // the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0;
  // The mask drops the file type: a regular file's 0104755 becomes 04755. A result of 0 can also
  // mean that lstat failed.
  return status.st_mode & 07777;
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

pid_t gone_pid() {
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
  // otherwise be written twice.
  if (child == 0) ::_exit(0);
  // Until it is reaped, the ended child stays a zombie and its id still counts as existing.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::vector<std::filesystem::path> files_containing(const std::filesystem::path& root, const std::string& needle) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return found;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    // A link to a regular file is searched too, but linked folders are not entered. A file that
    // cannot be read counts as not holding the needle, and an empty needle matches every regular
    // file.
    if (it->is_regular_file(ec) && read_file(it->path()).find(needle) != std::string::npos) found.push_back(it->path());
  }
  return found;
}

}  // namespace orvelle::testkit
