#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/temp_dir.hpp"
#include "updater/archive_checks.hpp"

namespace {

namespace fs = std::filesystem;

// Every link of an accepted tree, followed by the kernel beneath the tree, stays beneath it.
void require_links_inside(const fs::path& top) {
  int root = ::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    std::string relative = it->path().lexically_relative(top).native();
    open_how how{.flags = O_PATH | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_BENEATH};
    long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd < 0 && errno == EXDEV) std::abort();
    if (fd >= 0) ::close(static_cast<int>(fd));
  }
  ::close(root);
}

}  // namespace

// The installation's path through an archive: listing, unpacking from memory, and the
// check of the unpacked tree (links resolved beneath it). Nothing is ever unpacked beside
// the folder it goes to, and no link of an accepted tree leads out of it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto top = orvelle::check_archive_listing_bytes(bytes);
  if (!top) return 0;
  orvelle::testkit::TempDir dir;
  fs::path into = dir.path() / "in";
  if (orvelle::extract_archive_bytes(bytes, into) && orvelle::check_staged_tree(into / *top))
    require_links_inside(into / *top);
  if (std::distance(fs::directory_iterator(dir.path()), {}) != 1) std::abort();
  return 0;
}
