// Everything a sign-in test needs: the fake world with the sign-in services, a browser
// that follows the authorisation address, and a headless app wired to both. A restart
// keeps the files and the secret store.
#pragma once
#include <memory>

#include "kit/browser.hpp"
#include "kit/fake_sign_in.hpp"
#include "kit/fake_world.hpp"
#include "kit/headless_app.hpp"

namespace orvelle::testkit {

// The default player's uuid.
inline constexpr const char* kPlayerUuid = "01234567-89ab-cdef-0123-456789abcdef";

// An "auth-progress" payload of the five-step chain.
inline Json sign_in_progress(int completed, const char* label) {
  return Json{{"completed", completed}, {"total", 5}, {"label", label}};
}

class SignInWorld {
 public:
  explicit SignInWorld(HeadlessOptions options = {});

  // A new app over the same folders and secrets, as after a restart of the launcher.
  void restart();
  // Signs the current player in through `login`; the reply of the command.
  Reply sign_in();

  FakeWorld world;
  FakeSignIn fake{world};
  FollowingBrowser browser{world.ca_file().string()};
  std::unique_ptr<HeadlessApp> app;

 private:
  AuthConfig config_;
  std::filesystem::path root_;
  std::unique_ptr<TempDir> folder_;
  HeadlessOptions options_;
};

}  // namespace orvelle::testkit
