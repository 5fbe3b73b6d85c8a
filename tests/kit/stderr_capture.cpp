/*
 * Points descriptor 2 at an in-memory file, keeps a duplicate of the old target and puts it back
 * on destruction.
 */
#include "kit/stderr_capture.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace orvelle::testkit {

StderrCapture::StderrCapture() {
  // Text still buffered from before the capture goes to the old target; left in the buffer, it
  // would land in the capture.
  std::fflush(stderr);
  file_ = ::memfd_create("stderr-capture", MFD_CLOEXEC);
  saved_ = ::dup(STDERR_FILENO);
  // Appending: concurrent writers never land on a shared offset, as on a terminal or pipe.
  if (file_ < 0 || saved_ < 0 || ::fcntl(file_, F_SETFL, O_APPEND) < 0 || ::dup2(file_, STDERR_FILENO) < 0)
    throw std::runtime_error("stderr capture could not be set up");
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  ::close(file_);
}

std::string StderrCapture::text() const {
  std::fflush(stderr);
  std::string out;
  char buffer[65536];
  for (off_t at = 0;;) {
    // pread takes its own position and leaves the file offset alone, so each call of text() starts
    // again from byte 0.
    ssize_t n = ::pread(file_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

}  // namespace orvelle::testkit
