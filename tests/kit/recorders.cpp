/*
 * Each recorder appends what it is asked to do to a vector under its own mutex and hands out
 * copies of what it holds, so a test may read while other threads still record. The opener and the
 * dialogs also give replies: the opener from `behaviour` and `late`, the dialogs from the queue
 * that answer() fills.
 */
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

std::expected<LateFailure, std::string> RecordingOpener::open(const std::string& target) {
  {
    // The lock ends before `behaviour` runs, so the callback may call opened() without deadlocking
    // on this non-recursive mutex. Recording comes first, so a target whose open then fails is
    // listed too.
    std::lock_guard lock(lock_);
    opened_.push_back(target);
  }
  if (behaviour)
    if (auto done = behaviour(target); !done) return std::unexpected(done.error());
  return late;
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(lock_);
  return opened_;
}

std::expected<std::vector<std::filesystem::path>, std::string> RecordingDialogs::pick_files(
    const FileDialogRequest& request) {
  std::lock_guard lock(lock_);
  requests_.push_back(request);
  if (answers_.empty()) return std::vector<std::filesystem::path>{};
  // The choice is copied out before the erase destroys it. Each answer serves one dialog: with two
  // queued, a third dialog gets the empty list.
  auto choice = answers_.front();
  answers_.erase(answers_.begin());
  return choice;
}

void RecordingDialogs::answer(std::expected<std::vector<std::filesystem::path>, std::string> choice) {
  std::lock_guard lock(lock_);
  answers_.push_back(std::move(choice));
}

std::vector<FileDialogRequest> RecordingDialogs::requests() const {
  std::lock_guard lock(lock_);
  return requests_;
}

void RecordingMainWindow::record(const char* call) {
  std::lock_guard lock(lock_);
  calls_.emplace_back(call);
}

std::vector<std::string> RecordingMainWindow::calls() const {
  std::lock_guard lock(lock_);
  return calls_;
}

}  // namespace orvelle::testkit
