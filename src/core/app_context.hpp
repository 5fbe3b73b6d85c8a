// Everything a command may borrow: the managed states registered at start-up and the
// platform services (event sink, opener, dialogs, main window, folders, secret store).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/auth_config.hpp"
#include "core/game_runtime.hpp"
#include "core/json.hpp"
#include "core/session.hpp"
#include "platform/folders.hpp"

namespace orvelle {

class EventSink;
class Opener;
class Dialogs;
class MainWindow;
class SecretStore;

// Shared so that a sign-in in progress keeps the flag alive whatever happens to the context.
using LoginCancel = std::shared_ptr<std::atomic<bool>>;

// The update found by the last check: what the installation downloads and verifies.
struct UpdateRecord {
  std::string version;          // offered
  std::string current_version;  // running, as the check saw it
  std::optional<std::string> notes;
  std::string url;        // the release archive
  std::string signature;  // its detached minisign signature, as the service gave it
  std::vector<std::pair<std::string, std::string>> headers;
};

struct PendingUpdate {
  std::mutex lock;
  std::optional<UpdateRecord> record;
};

// An update that did not take, to be reported to the player.
struct FailedUpdateRecord {
  std::string from;
  std::string to;
  std::uint64_t startedAt = 0;
  bool reported = false;
};

struct FailedUpdate {
  std::mutex lock;
  std::optional<FailedUpdateRecord> record;
};

struct UpdaterEnvironment;

// The modpack administration view last handed to the interface: the draft the staff member
// sees, and so the only one a publication may sign. The core's own record, not the page's.
struct ShownStaffView {
  std::mutex lock;
  std::optional<Json> view;
};

struct AppContext {
  // Managed states, in registration order.
  AuthConfig config;
  SessionState session;
  LoginCancel loginCancel = std::make_shared<std::atomic<bool>>(false);
  std::mutex loginListening;  // held by the sign-in that waits for its redirect
  GameRuntime runtime;
  PendingUpdate pending;
  FailedUpdate failed;
  ShownStaffView shownStaffView;

  // Platform services; the shell or the headless test app provides them.
  AppFolders folders;
  EventSink* events = nullptr;
  Opener* opener = nullptr;
  Dialogs* dialogs = nullptr;
  MainWindow* window = nullptr;  // window `main`; none before the shell created it
  SecretStore* secrets = nullptr;
  // Where the self-update finds the running application, restarts it and gets
  // administrator rights; none: the process's own (tests give their own).
  UpdaterEnvironment* updater = nullptr;
};

}  // namespace orvelle
