#pragma once
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvelle {

// A handler still running when the opener answered may fail after all (xdg-open trying one
// browser after another): this is where that failure arrives. Copies share it.
class LateFailure {
 public:
  // The failure once the handler ended in one; nothing while it runs or once it ended well.
  std::optional<std::string> get() const {
    std::lock_guard lock(shared_->lock);
    return shared_->failure;
  }
  void report(std::string failure) {
    std::lock_guard lock(shared_->lock);
    shared_->failure = std::move(failure);
  }

 private:
  struct Shared {
    std::mutex lock;
    std::optional<std::string> failure;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Asks the desktop to open a web address in the browser or a folder in the file manager.
class Opener {
 public:
  virtual ~Opener() = default;
  // The error is the system's description of the failure.
  virtual std::expected<LateFailure, std::string> open(const std::string& target) = 0;
};

}  // namespace orvelle
