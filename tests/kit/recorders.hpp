// Recording fakes of the platform services for tests.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.hpp"
#include "platform/opener.hpp"

namespace orvelle::testkit {

struct RecordedEvent {
  std::string name;
  Json payload;
};

class RecordingEventSink : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override;
  std::vector<RecordedEvent> events() const;
  std::vector<Json> payloads(std::string_view event) const;
  void clear();

 private:
  mutable std::mutex lock_;
  std::vector<RecordedEvent> events_;
};

// Records every target; an optional behaviour runs on each open (a browser that follows
// the address, a failure).
class RecordingOpener : public Opener {
 public:
  std::expected<void, std::string> open(const std::string& target) override;
  std::vector<std::string> opened() const;
  std::function<std::expected<void, std::string>(const std::string&)> behaviour;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> opened_;
};

}  // namespace orvelle::testkit
