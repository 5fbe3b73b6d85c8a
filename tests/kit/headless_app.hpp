// The real dispatcher, state and commands around recording fakes of the shell, so that
// tests call commands by name with JSON arguments exactly as the page does.
#pragma once
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string_view>

#include "app/dispatcher.hpp"
#include "core/app_context.hpp"
#include "kit/recorders.hpp"
#include "kit/temp_dir.hpp"
#include "platform/secret_store.hpp"

namespace orvelle::testkit {

struct Reply {
  bool ok;
  Json value;  // the answer, or the rejection (a string or {"kind","message"})
};

AuthConfig test_auth_config(std::string api_base_url = "https://127.0.0.1:1");

struct HeadlessOptions {
  // Shared so that a restarted app finds the same secrets; none: a fresh in-memory store.
  std::shared_ptr<SecretStore> secrets;
  // The session's monotonic clock, so that tests can age a session; none: the real one.
  SessionState::Clock session_clock;
};

class HeadlessApp {
 public:
  // Folders live in a fresh temporary folder unless `root` is given (a restart of the
  // app over the same files).
  explicit HeadlessApp(AuthConfig config = test_auth_config(), std::filesystem::path root = {},
                       HeadlessOptions options = {});
  ~HeadlessApp();

  Reply call(std::string_view name, Json args = Json::object(),
             std::chrono::milliseconds timeout = std::chrono::seconds(60));
  std::future<Reply> call_async(std::string_view name, Json args = Json::object());

  // The setup hook's first step: from now on log records reach the recorded events.
  void attach_log();

  AppContext& context() { return *context_; }
  RecordingEventSink& events() { return events_; }
  RecordingOpener& opener() { return opener_; }
  SecretStore& secrets() { return *secrets_; }
  const std::shared_ptr<SecretStore>& shared_secrets() const { return secrets_; }
  RecordingDialogs& dialogs() { return dialogs_; }
  RecordingMainWindow& window() { return window_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config_dir() const { return root_ / "config" / kAppIdentifier; }
  std::filesystem::path data_dir() const { return root_ / "data" / kAppIdentifier; }

 private:
  std::unique_ptr<TempDir> owned_root_;
  std::filesystem::path root_;
  RecordingEventSink events_;
  RecordingOpener opener_;
  std::shared_ptr<SecretStore> secrets_;
  RecordingDialogs dialogs_;
  RecordingMainWindow window_;
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace orvelle::testkit
