#include "kit/recorders.hpp"

namespace orvelle::testkit {

void RecordingEventSink::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(lock_);
  events_.push_back({std::string(event), payload});
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
  std::lock_guard lock(lock_);
  return events_;
}

std::vector<Json> RecordingEventSink::payloads(std::string_view event) const {
  std::lock_guard lock(lock_);
  std::vector<Json> out;
  for (const auto& e : events_)
    if (e.name == event) out.push_back(e.payload);
  return out;
}

void RecordingEventSink::clear() {
  std::lock_guard lock(lock_);
  events_.clear();
}

std::expected<void, std::string> RecordingOpener::open(const std::string& target) {
  {
    std::lock_guard lock(lock_);
    opened_.push_back(target);
  }
  if (behaviour) return behaviour(target);
  return {};
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(lock_);
  return opened_;
}

}  // namespace orvelle::testkit
