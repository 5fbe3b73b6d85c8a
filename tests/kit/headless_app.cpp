/*
 * Wires a Dispatcher to an AppContext whose events, opener, dialogs and window point at members of
 * the HeadlessApp itself. Commands go in by name and come back as a Reply: true with the answer,
 * or false with the error.
 */
#include "kit/headless_app.hpp"

#include "core/launcher_log.hpp"
#include "kit/memory_secret_store.hpp"

namespace orvelle::testkit {

AuthConfig test_auth_config(std::string api_base_url) {
  AuthConfig c;
  c.client_id = "00000000-test-client";
  c.api_base_url = std::move(api_base_url);
  c.redirect_port = 0;
  return c;
}

HeadlessApp::HeadlessApp(AuthConfig config, std::filesystem::path root, HeadlessOptions options) {
  // The launcher log is process-wide: a new app starts with none of earlier tests' lines.
  clear_log_buffer();
  if (root.empty()) {
    owned_root_ = std::make_unique<TempDir>();
    root_ = owned_root_->path();
  } else {
    root_ = std::move(root);
  }
  secrets_ = options.secrets ? std::move(options.secrets) : std::make_shared<MemorySecretStore>();
  // make_unique cannot forward a designated initializer, so the branch that sets the session's
  // clock needs a plain new.
  if (options.session_clock)
    context_.reset(new AppContext{.session = SessionState(std::move(options.session_clock))});
  else
    context_ = std::make_unique<AppContext>();
  context_->config = std::move(config);
  context_->folders = AppFolders{config_dir(), data_dir()};
  context_->events = &events_;
  context_->opener = &opener_;
  context_->secrets = secrets_.get();
  context_->dialogs = &dialogs_;
  context_->window = &window_;
  dispatcher_ = std::make_unique<Dispatcher>(*context_, build_command_table());
}

// The log sink is process-wide and may point at this object's events, so it is dropped before they
// go.
HeadlessApp::~HeadlessApp() { set_log_event_sink(nullptr); }

void HeadlessApp::attach_log() { set_log_event_sink(&events_); }

std::future<Reply> HeadlessApp::call_async(std::string_view name, Json args) {
  // Shared with the callback, so an answer arriving after the caller has given up still has a live
  // promise to fill.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  dispatcher_->call(name, std::move(args), [promise](Answer answer) {
    if (answer) promise->set_value(Reply{true, std::move(*answer)});
    else promise->set_value(Reply{false, std::move(answer.error())});
  });
  return future;
}

Reply HeadlessApp::call(std::string_view name, Json args, std::chrono::milliseconds timeout) {
  auto future = call_async(name, std::move(args));
  // Running out of time ends only the wait: the command is not cancelled, and dropping a promise's
  // future does not block.
  if (future.wait_for(timeout) != std::future_status::ready)
    return Reply{false, Json("headless app: no answer from " + std::string(name) + " in time")};
  return future.get();
}

}  // namespace orvelle::testkit
