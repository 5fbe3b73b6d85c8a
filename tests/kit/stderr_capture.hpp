// Collects what the process writes to standard error (file descriptor 2) while it lives.
#pragma once
#include <string>

namespace orvelle::testkit {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() const;  // everything written so far

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace orvelle::testkit
