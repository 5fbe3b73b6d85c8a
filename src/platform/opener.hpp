#pragma once
#include <expected>
#include <string>

namespace orvelle {

// Asks the desktop to open a web address in the browser or a folder in the file manager.
class Opener {
 public:
  virtual ~Opener() = default;
  // The error is the system's description of the failure.
  virtual std::expected<void, std::string> open(const std::string& target) = 0;
};

}  // namespace orvelle
