/*
 * Plays the whole sign-in chain as routes over one state behind one mutex. Each step looks up the
 * token of the step before, finds the player it belongs to and mints the next token for that
 * player: authorization code, Microsoft access token, Xbox token, XSTS token, Minecraft access
 * token, then the profile. The maps hold positions in players_, so that list may grow but must
 * never shrink or be reordered. The routes share ownership of the state and keep working after the
 * FakeSignIn object is gone.
 */
#include "kit/fake_sign_in.hpp"

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_record.hpp"

namespace orvelle::testkit {
namespace {

// These strings are compared exactly, including the trailing slash of the second and the order of
// the scopes. The two Xbox steps each expect a different relying party, so a client that swaps
// them is refused.
constexpr const char* kXboxRelyingParty = "http://auth.xboxlive.com";
constexpr const char* kMinecraftRelyingParty = "rp://api.minecraftservices.com/";
constexpr const char* kScopes = "XboxLive.signin offline_access";

// Splits a form body into decoded pairs, in order and with repeats kept. "a=1&&b" gives ("a", "1")
// and ("b", ""): empty pieces are skipped, and a name without "=" gets an empty value. Only the
// first "=" splits, so "a=b=c" has the value "b=c".
HeaderPairs form_pairs(std::string_view body) {
  HeaderPairs pairs;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view piece = body.substr(start, end - start);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      auto name = form_decode(piece.substr(0, eq));
      auto value = form_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
      // A part that cannot be decoded becomes "?", so the pair stays in the list and fails a later
      // comparison instead of vanishing.
      pairs.emplace_back(name.value_or("?"), value.value_or("?"));
    }
    start = end + 1;
  }
  return pairs;
}

// A repeated name gives its first value. None means absent, though the callers here turn that into
// an empty string and so treat both alike.
std::optional<std::string> first(const HeaderPairs& pairs, std::string_view name) {
  for (const auto& [k, v] : pairs)
    if (k == name) return v;
  return std::nullopt;
}

FakeResponse oauth_error(std::string error, std::string description) {
  return FakeResponse::json(Json{{"error", std::move(error)}, {"error_description", std::move(description)}}, 400);
}

FakeResponse bad_request(std::string why) { return FakeResponse::text("fake sign-in refused: " + why, 400); }

// A missing path and a value that is not a string both give an empty string, so callers can
// compare straight away without an exception on a malformed body.
std::string text_at(const Json& doc, const Json::json_pointer& where) {
  return doc.contains(where) && doc.at(where).is_string() ? doc.at(where).get<std::string>() : std::string();
}

// The dates are fixed text and no step here checks them; a token stays good for as long as its map
// holds it. The extra braces around "uhs" make xui an array holding one object.
FakeResponse xbox_answer(const std::string& token, const std::string& user_hash) {
  return FakeResponse::json(Json{{"IssueInstant", "2024-05-01T10:00:00.0000000Z"},
                                 {"NotAfter", "2024-05-15T10:00:00.0000000Z"},
                                 {"Token", token},
                                 {"DisplayClaims", {{"xui", Json::array({{{"uhs", user_hash}}})}}}});
}

// Depends on the player's position alone: player 0 is "uhs1000", player 3 is "uhs1003". The Xbox
// and XSTS answers therefore agree, and minecraft_login can recompute the hash to check it.
std::string user_hash_of(std::size_t player) { return "uhs" + std::to_string(1000 + player); }

}  // namespace

struct FakeSignIn::State {
  // What the authorize request said, kept so that the token request can be held to the same
  // client, redirect address and challenge.
  struct PendingCode {
    std::string challenge;
    std::string redirect_uri;
    std::string client_id;
    std::size_t player;
  };

  FakeResponse authorize(const FakeRequest& request);
  FakeResponse token(const FakeRequest& request);
  FakeResponse xbox_user(const FakeRequest& request);
  FakeResponse xsts(const FakeRequest& request);
  FakeResponse minecraft_login(const FakeRequest& request);
  FakeResponse profile(const FakeRequest& request);

  std::size_t player_index(const FakePlayer& player);  // lock held
  std::string mint(std::string_view kind);             // lock held
  FakeResponse token_answer(std::size_t player);       // lock held

  // Not recursive: the handlers and the public methods take it, and the three helpers above rely
  // on their caller holding it. Locking again inside a helper would deadlock.
  mutable std::mutex lock_;
  // Starts with one default player, so signing_in_ = 0 is a valid position even when set_player is
  // never called.
  std::vector<FakePlayer> players_{FakePlayer{}};
  std::size_t signing_in_ = 0;
  std::size_t minted_ = 0;
  bool omit_refresh_token_ = false;
  bool keep_used_refresh_tokens_ = false;
  std::function<std::string(const std::string&, const std::string&)> redirect_query_;
  HeaderPairs last_authorization_;
  // Everything mint has made, in order, authorization codes included. Used tokens stay in it.
  std::vector<std::string> issued_;
  std::map<std::string, PendingCode> codes_;
  // From here down, each map leads from a token to a position in players_. Of these, only refresh_
  // ever loses entries.
  std::map<std::string, std::size_t> microsoft_access_;
  std::map<std::string, std::size_t> refresh_;
  std::map<std::string, std::size_t> xbox_;
  std::map<std::string, std::size_t> xsts_;
  std::map<std::string, std::size_t> minecraft_access_;
};

FakeSignIn::FakeSignIn(FakeWorld& world) : state_(std::make_shared<State>()) {
  // The handler captures the shared pointer and not `this`, which is what lets the state outlive
  // the object.
  world.route("GET", kFakeAuthorizePath, [s = state_](const FakeRequest& r) { return s->authorize(r); });
  world.route("POST", kFakeTokenPath, [s = state_](const FakeRequest& r) { return s->token(r); });
  world.route("POST", kFakeXboxUserPath, [s = state_](const FakeRequest& r) { return s->xbox_user(r); });
  world.route("POST", kFakeXstsPath, [s = state_](const FakeRequest& r) { return s->xsts(r); });
  world.route("POST", kFakeMinecraftLoginPath, [s = state_](const FakeRequest& r) { return s->minecraft_login(r); });
  world.route("GET", kFakeProfilePath, [s = state_](const FakeRequest& r) { return s->profile(r); });
  for (const char* page : {kFakeLoginSuccessPath, kFakeLoginErrorPath})
    world.route("GET", page, [](const FakeRequest&) {
      return FakeResponse::text("<!doctype html><title>Orvelle</title>", 200, "text/html; charset=utf-8");
    });
}

// Applies to later authorize requests; a code already issued keeps the player it was made for.
void FakeSignIn::set_player(FakePlayer player) {
  std::lock_guard lock(state_->lock_);
  state_->signing_in_ = state_->player_index(player);
}

// Gives a player a working refresh token without the browser step, as if they had signed in
// earlier. Who signs in next is unchanged, unless the same profile id is already known: its record
// is then replaced.
std::string FakeSignIn::grant_refresh_token(const FakePlayer& player) {
  std::lock_guard lock(state_->lock_);
  std::string token = state_->mint("ms-refresh");
  state_->refresh_[token] = state_->player_index(player);
  return token;
}

bool FakeSignIn::refresh_token_valid(const std::string& token) const {
  std::lock_guard lock(state_->lock_);
  return state_->refresh_.contains(token);
}

// Affects the answer only: a refresh token that is spent to get it is still used up unless
// keep_used_refresh_tokens is on.
void FakeSignIn::omit_refresh_token(bool omit) {
  std::lock_guard lock(state_->lock_);
  state_->omit_refresh_token_ = omit;
}

void FakeSignIn::keep_used_refresh_tokens(bool keep) {
  std::lock_guard lock(state_->lock_);
  state_->keep_used_refresh_tokens_ = keep;
}

// The function is later called with the lock held, so it must not call back into this object. An
// empty function brings the normal query back.
void FakeSignIn::set_redirect_query(std::function<std::string(const std::string&, const std::string&)> query) {
  std::lock_guard lock(state_->lock_);
  state_->redirect_query_ = std::move(query);
}

HeaderPairs FakeSignIn::last_authorization() const {
  std::lock_guard lock(state_->lock_);
  return state_->last_authorization_;
}

std::vector<std::string> FakeSignIn::issued_tokens() const {
  std::lock_guard lock(state_->lock_);
  return state_->issued_;
}

// Players are matched by profile id. A known one is overwritten in place, so tokens already issued
// see the new name and flags; a new one goes to the end, the first at position 1 after the default
// player.
std::size_t FakeSignIn::State::player_index(const FakePlayer& player) {
  for (std::size_t i = 0; i < players_.size(); ++i)
    if (players_[i].profile_id == player.profile_id) {
      players_[i] = player;
      return i;
    }
  players_.push_back(player);
  return players_.size() - 1;
}

// One counter serves all kinds, so the number also shows the order. A first full sign-in gives
// M.C5_code-1, ms-access-2, ms-refresh-3, xbl-4, xsts-5 and mc-access-6, each followed by 24
// random hex digits.
std::string FakeSignIn::State::mint(std::string_view kind) {
  // Long and unique, so that a test can look for it in logs and files.
  std::string token = std::string(kind) + "-" + std::to_string(++minted_) + "-" + hex_encode(random_bytes(12));
  issued_.push_back(token);
  return token;
}

FakeResponse FakeSignIn::State::token_answer(std::size_t player) {
  std::string access = mint("ms-access");
  microsoft_access_[access] = player;
  Json answer{{"token_type", "Bearer"}, {"scope", kScopes}, {"expires_in", 3600}, {"ext_expires_in", 3600},
              {"access_token", access}};
  if (!omit_refresh_token_) {
    std::string refresh = mint("ms-refresh");
    refresh_[refresh] = player;
    answer["refresh_token"] = refresh;
  }
  return FakeResponse::json(answer);
}

FakeResponse FakeSignIn::State::authorize(const FakeRequest& request) {
  std::lock_guard lock(lock_);
  // Recorded before the checks, so a test can also inspect a request that was refused.
  last_authorization_ = request.params;
  auto param = [&](const char* name) { return first(request.params, name).value_or(""); };
  if (param("response_type") != "code") return bad_request("response_type");
  if (param("client_id").empty()) return bad_request("client_id");
  // A SHA-256 digest is 32 bytes, which base64url without padding writes as 43 characters (256
  // bits at 6 per character, rounded up). Any other length could never match in the token step.
  if (param("code_challenge_method") != "S256" || param("code_challenge").size() != 43)
    return bad_request("code_challenge");
  if (param("scope") != kScopes) return bad_request("scope");
  std::string redirect_uri = param("redirect_uri");
  if (!redirect_uri.starts_with("http://localhost:")) return bad_request("redirect_uri");

  std::string code = mint("M.C5_code");
  // The player is fixed now, not when the code is exchanged.
  codes_[code] = PendingCode{param("code_challenge"), redirect_uri, param("client_id"), signing_in_};
  // The custom query replaces everything after "?", so a test can send back an error or a wrong
  // state. It gets the raw state and must do its own encoding.
  std::string query = redirect_query_ ? redirect_query_(code, param("state"))
                                      : "code=" + form_encode(code) + "&state=" + form_encode(param("state"));
  return FakeResponse::redirect(redirect_uri + "?" + query);
}

FakeResponse FakeSignIn::State::token(const FakeRequest& request) {
  std::lock_guard lock(lock_);
  HeaderPairs form = form_pairs(request.body);
  auto field = [&](const char* name) { return first(form, name).value_or(""); };
  if (field("client_id").empty()) return oauth_error("invalid_client", "AADSTS900144: client_id missing");
  std::string grant = field("grant_type");
  if (grant == "authorization_code") {
    auto it = codes_.find(field("code"));
    if (it == codes_.end()) return oauth_error("invalid_grant", "AADSTS70000: unknown or used code");
    // Copied because erasing destroys the entry. The code is erased before the checks below, so an
    // exchange that fails on one of them uses it up too.
    PendingCode pending = it->second;
    codes_.erase(it);  // a code is good once
    if (field("client_id") != pending.client_id) return oauth_error("invalid_client", "client_id differs");
    if (field("redirect_uri") != pending.redirect_uri) return oauth_error("invalid_grant", "AADSTS50148: redirect_uri differs");
    // The challenge was the hash of a secret that only the client knew; hashing the verifier in
    // the same way proves that both requests come from the same client.
    if (base64url_encode(sha256(field("code_verifier"))) != pending.challenge)
      return oauth_error("invalid_grant", "AADSTS501481: the code_verifier does not match the code_challenge");
    return token_answer(pending.player);
  }
  if (grant == "refresh_token") {
    auto it = refresh_.find(field("refresh_token"));
    if (it == refresh_.end()) return oauth_error("invalid_grant", "AADSTS70008: the refresh token has expired");
    // Read before the erase, which would leave `it` dangling.
    std::size_t player = it->second;
    if (!keep_used_refresh_tokens_) refresh_.erase(it);  // rotation: a refresh token is good once
    return token_answer(player);
  }
  return oauth_error("unsupported_grant_type", "AADSTS70003");
}

FakeResponse FakeSignIn::State::xbox_user(const FakeRequest& request) {
  std::lock_guard lock(lock_);
  auto doc = request.json_object();
  if (!doc) return bad_request("body");
  if (text_at(*doc, "/Properties/AuthMethod"_json_pointer) != "RPS" ||
      text_at(*doc, "/Properties/SiteName"_json_pointer).empty() ||
      text_at(*doc, "/RelyingParty"_json_pointer) != kXboxRelyingParty ||
      text_at(*doc, "/TokenType"_json_pointer) != "JWT")
    return bad_request("fields");
  // The ticket is the Microsoft access token after "d=". Without that prefix the request is
  // malformed (400); with it but an unknown token, it is unauthorized (401).
  std::string ticket = text_at(*doc, "/Properties/RpsTicket"_json_pointer);
  if (!ticket.starts_with("d=")) return FakeResponse::text("", 400);
  auto it = microsoft_access_.find(ticket.substr(2));
  if (it == microsoft_access_.end()) return FakeResponse::text("", 401);
  std::string token = mint("xbl");
  xbox_[token] = it->second;
  return xbox_answer(token, user_hash_of(it->second));
}

FakeResponse FakeSignIn::State::xsts(const FakeRequest& request) {
  std::lock_guard lock(lock_);
  auto doc = request.json_object();
  if (!doc) return bad_request("body");
  if (text_at(*doc, "/Properties/SandboxId"_json_pointer) != "RETAIL" ||
      text_at(*doc, "/RelyingParty"_json_pointer) != kMinecraftRelyingParty ||
      text_at(*doc, "/TokenType"_json_pointer) != "JWT")
    return bad_request("fields");
  // Only the first user token is looked at.
  auto it = xbox_.find(text_at(*doc, "/Properties/UserTokens/0"_json_pointer));
  if (it == xbox_.end()) return FakeResponse::json(Json{{"Identity", "0"}, {"XErr", 2148916238}}, 401);
  // A valid token is not enough: the player must also have an Xbox profile. This refusal has its
  // own XErr, so the client can tell it from the unknown token above.
  if (!players_[it->second].has_xbox_profile)
    return FakeResponse::json(Json{{"Identity", "0"},
                                   {"XErr", 2148916233},
                                   {"Message", ""},
                                   {"Redirect", "https://start.ui.xboxlive.com/AddProfile"}},
                              401);
  std::string token = mint("xsts");
  xsts_[token] = it->second;
  return xbox_answer(token, user_hash_of(it->second));
}

FakeResponse FakeSignIn::State::minecraft_login(const FakeRequest& request) {
  std::lock_guard lock(lock_);
  auto doc = request.json_object();
  std::string identity = doc ? text_at(*doc, "/identityToken"_json_pointer) : std::string();
  // One answer for all failures below, including a body that is not JSON, whose identity is left
  // empty.
  auto refused = FakeResponse::json(Json{{"path", kFakeMinecraftLoginPath}, {"errorMessage", "Invalid token"}}, 401);
  if (!identity.starts_with("XBL3.0 x=")) return refused;
  auto semicolon = identity.find(';');
  if (semicolon == std::string::npos) return refused;
  // The prefix is 9 characters long, so "XBL3.0 x=uhs1000;xsts-5-ab" splits into the hash
  // "uhs1000" and the token "xsts-5-ab". The hash must belong to the same player as the token, or
  // the login is refused.
  std::string hash = identity.substr(9, semicolon - 9);
  auto it = xsts_.find(identity.substr(semicolon + 1));
  if (it == xsts_.end() || hash != user_hash_of(it->second)) return refused;
  std::string token = mint("mc-access");
  minecraft_access_[token] = it->second;
  return FakeResponse::json(Json{{"username", "c1a2b3c4-0000-0000-0000-000000000000"},
                                 {"roles", Json::array()},
                                 {"access_token", token},
                                 {"token_type", "Bearer"},
                                 {"expires_in", 86400}});
}

// Lets other parts of the kit recognise a signed-in player. The record is a copy of the current
// one, so a later set_player with the same profile id shows up on the next call.
std::optional<FakePlayer> FakeSignIn::player_of_access_token(const std::string& token) const {
  std::lock_guard lock(state_->lock_);
  auto it = state_->minecraft_access_.find(token);
  if (it == state_->minecraft_access_.end()) return std::nullopt;
  return state_->players_[it->second];
}

FakeResponse FakeSignIn::State::profile(const FakeRequest& request) {
  std::lock_guard lock(lock_);
  std::string authorization = request.header("Authorization").value_or("");
  // The scheme is matched with its exact case and one space, 7 characters in all; a missing header
  // ends up as the same 401 as an unknown token.
  auto it = authorization.starts_with("Bearer ") ? minecraft_access_.find(authorization.substr(7))
                                                 : minecraft_access_.end();
  if (it == minecraft_access_.end()) return FakeResponse::text("", 401);
  const FakePlayer& player = players_[it->second];
  // A valid token for a player without the game gives 404 and not 401, so the client can tell
  // "does not own it" from "not signed in".
  if (!player.owns_minecraft)
    return FakeResponse::json(Json{{"path", kFakeProfilePath},
                                   {"errorType", "NOT_FOUND"},
                                   {"error", "NOT_FOUND"},
                                   {"errorMessage", "The server has not found anything matching the request URI"}},
                              404);
  return FakeResponse::json(
      Json{{"id", player.profile_id}, {"name", player.name}, {"skins", Json::array()}, {"capes", Json::array()}});
}

}  // namespace orvelle::testkit
