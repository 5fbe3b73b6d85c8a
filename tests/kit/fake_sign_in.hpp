// The sign-in services of the fake world: the Microsoft identity platform (authorisation
// page and token endpoint), Xbox Live, XSTS, Minecraft services and the community site's
// two result pages. Tokens are minted and checked like the real services do, so a client
// that sends the wrong token, verifier or address is refused.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/fake_world.hpp"

namespace orvelle::testkit {

inline constexpr const char* kFakeAuthorizePath = "/consumers/oauth2/v2.0/authorize";
inline constexpr const char* kFakeTokenPath = "/consumers/oauth2/v2.0/token";
inline constexpr const char* kFakeXboxUserPath = "/user/authenticate";
inline constexpr const char* kFakeXstsPath = "/xsts/authorize";
inline constexpr const char* kFakeMinecraftLoginPath = "/authentication/login_with_xbox";
inline constexpr const char* kFakeProfilePath = "/minecraft/profile";
inline constexpr const char* kFakeLoginSuccessPath = "/login-success";
inline constexpr const char* kFakeLoginErrorPath = "/login-error";

struct FakePlayer {
  std::string profile_id = "0123456789abcdef0123456789abcdef";  // as Minecraft services give it
  std::string name = "Alice";
  bool has_xbox_profile = true;
  bool owns_minecraft = true;
};

class FakeSignIn {
 public:
  // Adds the routes to the world; the world must outlive this object's routes' use.
  explicit FakeSignIn(FakeWorld& world);

  // The player who signs in on the authorisation page.
  void set_player(FakePlayer player);
  // A refresh token of that player as if it had signed in on an earlier run.
  std::string grant_refresh_token(const FakePlayer& player);
  bool refresh_token_valid(const std::string& token) const;
  // Token answers leave out the refresh token (a client without offline_access).
  void omit_refresh_token(bool omit);
  // A used refresh token stays good (no rotation), so a stored account can be restored by any
  // number of starts, however each one ends.
  void keep_used_refresh_tokens(bool keep);
  // The query of the authorisation page's redirect, from the code and the state it got;
  // none: "code={code}&state={state}".
  void set_redirect_query(std::function<std::string(const std::string& code, const std::string& state)> query);

  // What the authorisation page received last (its query pairs), empty before.
  HeaderPairs last_authorization() const;
  // The player a Minecraft access token was issued to; none for a token never issued.
  std::optional<FakePlayer> player_of_access_token(const std::string& token) const;
  // Every token, code and refresh token minted so far (to look for leaks).
  std::vector<std::string> issued_tokens() const;

 private:
  // Shared with the routes: a delayed answer may still run after this object is gone.
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvelle::testkit
