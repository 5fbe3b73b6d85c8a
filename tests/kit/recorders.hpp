// Recording fakes of the platform services for tests.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.hpp"
#include "platform/dialogs.hpp"
#include "platform/main_window.hpp"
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
// the address, a failure). A success answers `late`, where a test may report a failure of
// the handler after it.
class RecordingOpener : public Opener {
 public:
  std::expected<LateFailure, std::string> open(const std::string& target) override;
  LateFailure late;
  std::vector<std::string> opened() const;
  std::function<std::expected<void, std::string>(const std::string&)> behaviour;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> opened_;
};

// Records every file dialog and answers with the queued choices, in order; with none
// queued the player cancels (no paths).
class RecordingDialogs : public Dialogs {
 public:
  std::expected<std::vector<std::filesystem::path>, std::string> pick_files(const FileDialogRequest& request) override;
  void answer(std::expected<std::vector<std::filesystem::path>, std::string> choice);
  std::vector<FileDialogRequest> requests() const;

 private:
  mutable std::mutex lock_;
  std::vector<FileDialogRequest> requests_;
  std::vector<std::expected<std::vector<std::filesystem::path>, std::string>> answers_;
};

// Records the requests made to window `main`: "minimize", "unminimize", "show", "focus".
class RecordingMainWindow : public MainWindow {
 public:
  void minimize() override { record("minimize"); }
  void unminimize() override { record("unminimize"); }
  void show() override { record("show"); }
  void focus() override { record("focus"); }
  std::vector<std::string> calls() const;

 private:
  void record(const char* call);
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
};

}  // namespace orvelle::testkit
