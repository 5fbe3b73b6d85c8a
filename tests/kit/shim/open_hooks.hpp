// The opens of a preloaded library (LD_PRELOAD) that acts just before a program opens a
// file: included by each such library after it defines
//   int opened(int folder, const char* path, int flags, mode_t mode);
// which acts, then opens (straight through the kernel's openat).
#pragma once
#include <fcntl.h>

#include <cstdarg>

// The mode argument is there only when the file may be created.
#define ORVELLE_MODE(flags)                                                                     \
  va_list args;                                                                                 \
  va_start(args, flags);                                                                        \
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0; \
  va_end(args)

extern "C" {

int open(const char* path, int flags, ...) {
  ORVELLE_MODE(flags);
  return opened(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  ORVELLE_MODE(flags);
  return opened(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  ORVELLE_MODE(flags);
  return opened(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  ORVELLE_MODE(flags);
  return opened(folder, path, flags, mode);
}

// What programs built with _FORTIFY_SOURCE call for an open without a mode.
int __open_2(const char* path, int flags) { return opened(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return opened(AT_FDCWD, path, flags, 0); }
int __openat_2(int folder, const char* path, int flags) { return opened(folder, path, flags, 0); }
int __openat64_2(int folder, const char* path, int flags) { return opened(folder, path, flags, 0); }

}  // extern "C"
