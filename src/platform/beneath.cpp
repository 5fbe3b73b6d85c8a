#include "platform/beneath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvelle {
namespace {

namespace fs = std::filesystem;

// The most links one resolution goes through, as the system allows.
constexpr int kMaxLinkHops = 40;

// Follows `target`, read in the folder `at` (its components below the root), one component
// at a time as the system would, through every link it meets; `at` becomes where it leads.
// False once it climbs above the root (or loops).
bool resolve_inside(const fs::path& root, std::vector<std::string>& at, std::string_view target, int& hops) {
  if (target.starts_with("/")) return false;
  for (auto part : path_components(target)) {
    if (part == ".") continue;
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.emplace_back(part);
    fs::path here = root;
    for (const auto& c : at) here /= c;
    struct stat st {};
    if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    std::error_code ec;
    auto next = fs::read_symlink(here, ec);
    if (ec || ++hops > kMaxLinkHops) return false;
    at.pop_back();
    if (!resolve_inside(root, at, next.native(), hops)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<std::vector<std::string>> link_destination_beneath(const fs::path& root, std::string_view link,
                                                                 std::string_view target) {
  std::vector<std::string> at;
  for (auto part : path_components(link))
    if (part != ".") at.emplace_back(part);
  if (at.empty()) return std::nullopt;
  at.pop_back();
  int hops = 0;
  if (!resolve_inside(root, at, target, hops)) return std::nullopt;
  return at;
}

std::expected<int, std::error_code> open_folder_beneath(const fs::path& root, const fs::path& relative) {
  std::error_code ignored;  // the open below tells
  fs::create_directories(root, ignored);
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  for (auto part : path_components(relative.native())) {
    if (part == ".") continue;
    std::string name(part);
    int next = -1;
    if (name == "..") errno = EXDEV;  // it would climb back out
    else if (::mkdirat(folder, name.c_str(), 0777) == 0 || errno == EEXIST)
      next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);  // a link: ELOOP
    auto error = std::error_code(errno, std::system_category());
    ::close(folder);
    if (next < 0) return std::unexpected(error);
    folder = next;
  }
  return folder;
}

}  // namespace orvelle
