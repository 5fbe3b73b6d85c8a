// Delivers the links the system hands to the application (a second start with a link
// forwards it to the running instance) to the listener as "deep-link://new-url", whose
// payload is the JSON text of the list of links.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::shell {

class DeepLinkService {
 public:
  using Listener = std::function<void(std::string_view payload)>;

  void listen(Listener listener) { listener_ = std::move(listener); }
  // Links arriving before a listener is installed are not kept: they only bring the window back.
  void deliver(const std::vector<std::string>& urls);

 private:
  Listener listener_;
};

}  // namespace orvelle::shell
