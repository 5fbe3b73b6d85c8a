#pragma once
#include <string_view>

#include "core/json.hpp"

namespace orvelle {

// Where the core's events go: the window's page in the application, a recorder in tests.
// emit must not block and may be called from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace orvelle
