#include "kit/stderr_capture.hpp"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace orvelle::testkit {

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("StderrCapture: no temporary file");
  file_ = ::dup(fileno(file));
  std::fclose(file);
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(file_, STDERR_FILENO);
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
  char buffer[4096];
  off_t offset = 0;
  ssize_t n;
  while ((n = ::pread(file_, buffer, sizeof buffer, offset)) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
}

}  // namespace orvelle::testkit
