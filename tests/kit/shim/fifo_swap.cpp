// Preloaded into a copying program (LD_PRELOAD): the first time it opens a regular file
// named $ORVELLE_FIFO_AT for reading, a FIFO takes that file's place just before the open,
// as a player's program racing the copy between its look at the file and its opening
// would do. The open then waits for a writer that never comes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void swap_in(int folder, const char* path, int flags) {
  const char* name = std::getenv("ORVELLE_FIFO_AT");
  if (!name || !*name || (flags & (O_ACCMODE | O_CREAT | O_DIRECTORY)) != O_RDONLY) return;
  const char* slash = std::strrchr(path, '/');
  if (std::strcmp(slash ? slash + 1 : path, name) != 0) return;
  struct stat st {};
  if (::fstatat(folder, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  std::string fifo = std::string(path) + ".tube";
  if (::mkfifoat(folder, fifo.c_str(), 0600) == 0) ::renameat(folder, fifo.c_str(), folder, path);
}

// Every open goes to the kernel's openat, once the swap is made.
int opened(int folder, const char* path, int flags, mode_t mode) {
  swap_in(folder, path, flags);
  return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
}

}  // namespace

#include "open_hooks.hpp"
