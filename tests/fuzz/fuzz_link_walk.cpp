// The walks beneath a root on any tree of folders and links: nothing resolves outside the
// root, a walk the kernel makes beneath it (openat2 with RESOLVE_BENEATH) leads to the same
// place, and opening folders beneath it never makes or opens anything outside.
// Input: one operation per line, fields separated by a tab:
//   d NAME            make a folder          l NAME TARGET   make a link
//   ? NAME TARGET     where a link there leads (made on disk too when it can be)
//   o RELATIVE        open (and make) the folders of RELATIVE
//   c RELATIVE        whether a folder on the way to RELATIVE is a link
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kit/temp_dir.hpp"
#include "platform/beneath.hpp"
#include "platform/path_names.hpp"

namespace {

namespace fs = std::filesystem;
using orvelle::path_components;

int kernel_open(int root, const std::string& path, std::uint64_t resolve) {
  open_how how{.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC, .mode = 0, .resolve = resolve};
  return static_cast<int>(::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how));
}

// The folder that holds `name`, opened by the kernel beneath the root (through no link when
// `plain`); its last component. Names with control characters are never made.
int parent_beneath(int root, std::string_view name, std::string& last, bool plain) {
  if (orvelle::has_control_character(name)) return -1;
  auto parts = path_components(name);
  if (parts.empty() || parts.back() == "." || parts.back() == "..") return -1;
  last = std::string(parts.back());
  std::string parent = ".";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent += "/" + std::string(parts[i]);
  std::uint64_t resolve = RESOLVE_BENEATH | (plain ? RESOLVE_NO_SYMLINKS : 0);
  open_how how{.flags = O_PATH | O_DIRECTORY | O_CLOEXEC, .mode = 0, .resolve = resolve};
  return static_cast<int>(::syscall(SYS_openat2, root, parent.c_str(), &how, sizeof how));
}

bool same_file(int a, int b) {
  struct stat sa {}, sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the open folder is the root or below it.
bool is_beneath(int folder, const fs::path& root) {
  char buffer[8192];
  auto link = "/proc/self/fd/" + std::to_string(folder);
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n < 0) return true;  // too deep to name: it was reached from the root one step at a time
  std::string_view where(buffer, static_cast<std::size_t>(n));
  return where == root.native() || where.starts_with(root.native() + "/");
}

void check_link(int root_fd, const fs::path& root, std::string_view name, std::string_view target) {
  // The link on disk first, where it can be made in a folder reached through no link.
  std::string last;
  int parent = parent_beneath(root_fd, name, last, true);
  bool made = parent >= 0 && !orvelle::has_control_character(target) &&
              ::symlinkat(std::string(target).c_str(), parent, last.c_str()) == 0;
  if (parent >= 0) ::close(parent);
  auto destination = orvelle::link_destination_beneath(root, name, target);
  if (destination && (orvelle::has_control_character(target) || target.size() >= PATH_MAX)) std::abort();
  int ours = -1;
  if (destination) {
    std::string path = ".";
    for (const auto& part : *destination) path += "/" + part;
    // Below the root and through no link: the kernel finds it there, or finds nothing.
    ours = kernel_open(root_fd, path, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
    if (ours < 0 && errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG) std::abort();
  }
  if (made) {
    open_how how{.flags = O_PATH | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_BENEATH};
    int kernel = static_cast<int>(::syscall(SYS_openat2, root_fd, std::string(name).c_str(), &how, sizeof how));
    // Where the kernel gets beneath the root, the walk gets to the same place; where the
    // kernel meets too many links, so does the walk.
    if (kernel >= 0 && (!destination || ours < 0 || !same_file(kernel, ours))) std::abort();
    if (kernel < 0 && errno == ELOOP && destination) std::abort();
    if (kernel >= 0) ::close(kernel);
  }
  if (ours >= 0) ::close(ours);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvelle::testkit::TempDir dir;
  fs::path root = dir.path() / "root";
  fs::create_directories(root);
  fs::create_directories(dir.path() / "outside");
  int root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int lines = 0;
  while (!text.empty() && ++lines <= 64) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    if (line.size() < 2 || line[1] != '\t') continue;
    char op = line[0];
    line.remove_prefix(2);
    std::string_view name = line.substr(0, line.find('\t'));
    std::string_view rest = name.size() < line.size() ? line.substr(name.size() + 1) : std::string_view();
    std::string last;
    if (op == 'd' || op == 'l') {
      int parent = parent_beneath(root_fd, name, last, false);
      if (parent < 0) continue;
      if (op == 'd') ::mkdirat(parent, last.c_str(), 0755);
      else if (!orvelle::has_control_character(rest)) ::symlinkat(std::string(rest).c_str(), parent, last.c_str());
      ::close(parent);
    } else if (op == '?') {
      check_link(root_fd, root, name, rest);
    } else if (op == 'c') {
      // A way said to cross no link: the kernel walks its folders beneath the root through no
      // link, or finds one missing.
      if (!orvelle::crosses_link_beneath(root, fs::path(std::string(name))) && name.find('\0') == std::string_view::npos) {
        errno = 0;
        int folder = parent_beneath(root_fd, name, last, true);
        if (folder >= 0) ::close(folder);
        else if (errno == EXDEV || errno == ELOOP) std::abort();
      }
    } else if (op == 'o') {
      auto folder = orvelle::open_folder_beneath(root, fs::path(std::string(name)));
      if (folder) {
        if (!is_beneath(*folder, fs::canonical(root))) std::abort();
        ::close(*folder);
      }
    }
  }
  ::close(root_fd);
  // Nothing was made or moved beside the root.
  std::error_code ec;
  if (!fs::is_empty(dir.path() / "outside", ec) || std::distance(fs::directory_iterator(dir.path()), {}) != 2)
    std::abort();
  return 0;
}
