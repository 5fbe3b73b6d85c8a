/*
 * Wires a fake world, a browser and an app together, and can rebuild the app over the same config,
 * root folder and options.
 */
#include "kit/sign_in_world.hpp"

#include "kit/loopback.hpp"

namespace orvelle::testkit {

SignInWorld::SignInWorld(HeadlessOptions options) : options_(std::move(options)) {
  world.export_environment();
  folder_ = std::make_unique<TempDir>();
  root_ = folder_->path();
  config_ = test_auth_config(world.base_url());
  config_.redirect_port = free_loopback_port();
  restart();
}

void SignInWorld::restart() {
  // The old app is destroyed before its successor is built, so two apps never work on the same
  // root at once.
  app.reset();
  app = std::make_unique<HeadlessApp>(config_, root_, options_);
  // Kept in the options so that the next restart passes the same secrets on.
  options_.secrets = app->shared_secrets();
  app->opener().behaviour = browser.opener();
}

Reply SignInWorld::sign_in() { return app->call("login"); }

}  // namespace orvelle::testkit
