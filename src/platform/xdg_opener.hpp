#pragma once
#include "platform/opener.hpp"

namespace orvelle {

// Opens addresses and folders with xdg-open, found on PATH and started with an argument
// vector (never a shell), and waits for its exit status.
class XdgOpener : public Opener {
 public:
  std::expected<void, std::string> open(const std::string& target) override;
};

}  // namespace orvelle
