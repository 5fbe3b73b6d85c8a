#include "kit/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvelle::testkit {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvelle-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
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

std::vector<std::filesystem::path> files_containing(const std::filesystem::path& root, const std::string& needle) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return found;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec) && read_file(it->path()).find(needle) != std::string::npos) found.push_back(it->path());
  }
  return found;
}

}  // namespace orvelle::testkit
