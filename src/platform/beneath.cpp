#include "platform/beneath.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/path_names.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

// The most links one resolution goes through, as the system allows.
constexpr int kMaxLinkHops = 40;

// A walk below the root, one component at a time, holding one open folder: the deepest
// folder of the way that exists on disk. Components past it are missing (or not folders),
// so nothing below them can be a link. No component met is a link: links are followed.
// Each step costs one or two system calls whatever the depth, so a walk costs time in
// proportion to its length.
class Walk {
 public:
  explicit Walk(const fs::path& root) : folder_(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~Walk() {
    if (folder_ >= 0) ::close(folder_);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // False when the root itself could not be opened: everything below it is then missing.
  bool opened() const { return folder_ >= 0; }
  std::vector<std::string>& at() { return at_; }

  // Follows `target`, the content of a link read in the folder reached, through every link it
  // meets. False once it climbs above the root, holds a name the system would read otherwise,
  // or goes through more links than the system, counting the link it resolves as one.
  bool follow(std::string_view target) {
    if (++hops_ > kMaxLinkHops || target.size() >= PATH_MAX || target.starts_with("/")) return false;
    for (auto part : path_components(target)) {
      if (part == ".") continue;
      if (part == "..") {
        if (!up()) return false;
        continue;
      }
      if (has_control_character(part)) return false;
      auto link = down(std::string(part));
      if (!link) return false;
      if (!link->empty() && !follow(*link)) return false;
    }
    return true;
  }

  // Down into a folder of the link's own path, which must be no link.
  bool enter(std::string_view part) {
    if (part == ".") return true;
    if (part == "..") return up();
    if (has_control_character(part)) return false;
    auto link = down(std::string(part));
    return link && link->empty();
  }

 private:
  bool up() {
    if (at_.empty()) return false;
    at_.pop_back();
    if (depth_ <= at_.size()) return true;  // leaving a missing component
    // The folder held is no link, so its ".." is the folder it was entered from.
    int parent = ::openat(folder_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return false;
    ::close(folder_);
    folder_ = parent;
    --depth_;
    return true;
  }

  // One component down. The target of the link it is, which is then not entered; empty when
  // it is no link; none when what it is cannot be told.
  std::optional<std::string> down(std::string name) {
    bool inside = folder_ >= 0 && depth_ == at_.size();  // its folder exists and is held
    at_.push_back(std::move(name));
    if (!inside) return std::string();
    const char* here = at_.back().c_str();
    // A folder, the common case, takes one call; a link or a file fails it with ENOTDIR.
    int next = ::openat(folder_, here, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next >= 0) {
      ::close(folder_);
      folder_ = next;
      ++depth_;
      return std::string();
    }
    // Missing, or out of reach as the system's own walk would find it: nothing below is on disk.
    if (errno == ENOENT || errno == EACCES) return std::string();
    if (errno != ENOTDIR && errno != ELOOP) return std::nullopt;  // no telling what it is
    struct stat st {};
    if (::fstatat(folder_, here, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) return std::string();  // a file: nothing is below it
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(folder_, here, target, sizeof target);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return std::nullopt;
    at_.pop_back();
    return std::string(target, static_cast<std::size_t>(n));
  }

  int folder_;
  std::size_t depth_ = 0;  // how many components of at_ the folder held stands for
  std::vector<std::string> at_;
  int hops_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> link_destination_beneath(const fs::path& root, std::string_view link,
                                                                 std::string_view target) {
  auto parts = path_components(link);
  while (!parts.empty() && parts.back() == ".") parts.pop_back();
  if (parts.empty() || has_control_character(parts.back())) return std::nullopt;
  Walk walk(root);
  if (!walk.opened()) return std::nullopt;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    if (!walk.enter(parts[i])) return std::nullopt;
  if (!walk.follow(target)) return std::nullopt;
  return std::move(walk.at());
}

bool crosses_link_beneath(const fs::path& root, const fs::path& relative) {
  const std::string& text = relative.native();
  auto parts = path_components(text);
  // The folders on the way: every component but the entry's own name.
  std::size_t folders = text.ends_with('/') ? parts.size() : (parts.empty() ? 0 : parts.size() - 1);
  Walk walk(root);
  for (std::size_t i = 0; i < folders; ++i)
    if (!walk.enter(parts[i])) return true;
  return false;
}

std::expected<int, std::error_code> open_folder_beneath(const fs::path& root, const fs::path& relative) {
  auto refused = [](int error) { return std::unexpected(std::error_code(error, std::system_category())); };
  // The system reads a name only up to a NUL: such a name is never what it seems.
  if (root.native().find('\0') != std::string::npos) return refused(EINVAL);
  auto parts = path_components(relative.native());
  for (auto part : parts)
    if (has_control_character(part)) return refused(EINVAL);
  std::error_code ignored;  // the open below tells
  fs::create_directories(root, ignored);
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return refused(errno);
  for (auto part : parts) {
    if (part == ".") continue;
    std::string name(part);
    int next = -1;
    if (name == "..") errno = EXDEV;  // it would climb back out
    else if (::mkdirat(folder, name.c_str(), 0777) == 0 || errno == EEXIST)
      next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);  // a link: ELOOP
    int error = errno;
    ::close(folder);
    if (next < 0) return refused(error);
    folder = next;
  }
  return folder;
}

}  // namespace orvelle
