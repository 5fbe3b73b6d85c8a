// Everything a command may borrow: the managed states registered at start-up and the
// platform services (event sink, opener, dialogs, main window, folders, secret store).
#pragma once
#include <atomic>
#include <memory>

#include "core/auth_config.hpp"
#include "core/game_runtime.hpp"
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

struct AppContext {
  // Managed states, in registration order.
  AuthConfig config;
  SessionState session;
  LoginCancel loginCancel = std::make_shared<std::atomic<bool>>(false);
  GameRuntime runtime;

  // Platform services; the shell or the headless test app provides them.
  AppFolders folders;
  EventSink* events = nullptr;
  Opener* opener = nullptr;
  Dialogs* dialogs = nullptr;
  MainWindow* window = nullptr;  // window `main`; none before the shell created it
  SecretStore* secrets = nullptr;
};

}  // namespace orvelle
