// Preloaded into root's commands (LD_PRELOAD): the first time one of them opens the folder
// whose path ends in "/$ORVELLE_SWAP_AT" to list it, that folder is moved aside and a link
// to $ORVELLE_SWAP_TO takes its place just before, as a player's program racing root's
// copy would do. The file $ORVELLE_SWAP_DONE, created once, says the swap was made.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The folder's path as the kernel resolves it, for a name relative to `folder`.
std::string full_path(int folder, const char* path) {
  std::string whole = path;
  if (path[0] != '/') {
    char base[PATH_MAX];
    ssize_t n = -1;
    if (folder == AT_FDCWD) {
      if (::getcwd(base, sizeof base)) n = static_cast<ssize_t>(std::string(base).size());
    } else {
      n = ::readlink(("/proc/self/fd/" + std::to_string(folder)).c_str(), base, sizeof base - 1);
    }
    if (n < 0) return whole;
    whole = std::string(base, static_cast<std::size_t>(n)) + "/" + path;
  }
  for (std::size_t at; (at = whole.find("/./")) != std::string::npos;) whole.erase(at, 2);
  while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
  return whole;
}

void swap_in(int folder, const char* path) {
  const char* at = std::getenv("ORVELLE_SWAP_AT");
  const char* to = std::getenv("ORVELLE_SWAP_TO");
  const char* done = std::getenv("ORVELLE_SWAP_DONE");
  if (!at || !to || !done || !path) return;
  auto whole = full_path(folder, path);
  auto end = std::string("/") + at;
  if (whole.size() < end.size() || whole.compare(whole.size() - end.size(), end.size(), end) != 0) return;
  int once = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, done, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (once < 0) return;
  ::close(once);
  if (::rename(whole.c_str(), (whole + ".pris").c_str()) == 0) ::symlink(to, whole.c_str());
}

// A folder is opened to be listed, with O_DIRECTORY or after a look that found a folder.
int opened(int folder, const char* path, int flags, mode_t mode) {
  struct stat st {};
  if ((flags & O_DIRECTORY) || ((flags & (O_ACCMODE | O_CREAT)) == O_RDONLY &&
                                ::fstatat(folder, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)))
    swap_in(folder, path);
  return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
}

}  // namespace

#include "open_hooks.hpp"

extern "C" DIR* opendir(const char* path) {
  swap_in(AT_FDCWD, path);
  using Real = DIR* (*)(const char*);
  static auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "opendir"));
  return real(path);
}
