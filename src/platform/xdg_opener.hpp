#pragma once
#include <chrono>

#include "platform/opener.hpp"

namespace orvelle {

// Opens addresses and folders with xdg-open, found on PATH and started with an argument
// vector (never a shell), and waits for its exit status, within a bound: outside the big
// desktops xdg-open runs the browser or file manager in its own place, and would only
// return when the player closes it.
class XdgOpener : public Opener {
 public:
  explicit XdgOpener(std::chrono::milliseconds exit_wait = std::chrono::seconds(3)) : exit_wait_(exit_wait) {}
  // Still running after the bound: it runs a handler, which counts as opened until it ends;
  // should it fail then, the answer's LateFailure gets what xdg-open said. A failure's text
  // ends with xdg-open's last line on standard error (its own reason).
  std::expected<LateFailure, std::string> open(const std::string& target) override;

 private:
  std::chrono::milliseconds exit_wait_;
};

}  // namespace orvelle
