// Captures what the process writes to file descriptor 2 (the failure helpers write there
// with write(2), below any C++ stream), for as long as the object lives.
#pragma once
#include <string>

namespace orvelle::testkit {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written since the capture began.
  std::string text() const;

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace orvelle::testkit
