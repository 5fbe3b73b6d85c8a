#include "auth/flow.hpp"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <thread>

#include "auth/minecraft.hpp"
#include "auth/redirect_listener.hpp"
#include "auth/xbox.hpp"
#include "core/encoding.hpp"
#include "core/events.hpp"
#include "core/launcher_log.hpp"
#include "core/text.hpp"
#include "platform/opener.hpp"

namespace orvelle {
namespace {

// A cancelled wait ends within one poll (100 ms: connections are read side by side, none
// holds it); far more on a loaded machine is still a bound.
constexpr std::chrono::seconds kCancelledWaitEnds{10};
constexpr std::string_view kOpeningBrowserLine = "[connexion] Ouverture du navigateur pour la connexion Microsoft…";
constexpr std::string_view kRedirectReceivedLine = "[connexion] Redirection reçue, analyse de l'URL…";
constexpr std::string_view kRedirectParsedLine = "[connexion] URL de redirection analysée, vérification CSRF…";
constexpr std::string_view kCsrfOkLine = "[connexion] CSRF OK, échange du code contre des jetons Microsoft…";
constexpr std::string_view kTokensReceivedLine = "[connexion] Jetons Microsoft reçus";
constexpr std::string_view kExchangeOkLine = "[connexion] Code Microsoft reçu, échange de jetons OK";
constexpr std::string_view kXboxLiveLine = "[connexion] Xbox Live…";
constexpr std::string_view kXboxLiveOkLine = "[connexion] Xbox Live OK";
constexpr std::string_view kXstsLine = "[connexion] Vérification du compte Xbox (XSTS)…";
constexpr std::string_view kXstsOkLine = "[connexion] XSTS OK";
constexpr std::string_view kMinecraftLine = "[connexion] Connexion à Minecraft Services…";
constexpr std::string_view kMinecraftOkLine = "[connexion] Minecraft Services OK";
constexpr std::string_view kProfileLine = "[connexion] Récupération du profil…";

constexpr std::string_view kBrowserDetail = "ouverture du navigateur: ";
// The player sees why: retrying does not help when no browser opens.
constexpr std::string_view kBrowserFailedMessage =
    "La connexion avec votre compte Microsoft a échoué. Le navigateur ne s'est pas ouvert : ";
constexpr std::string_view kJobDetail = "tâche de connexion interrompue: ";
constexpr std::string_view kBadRedirectDetail = "URL de redirection invalide: ";
constexpr std::string_view kProviderErrorDetail = "Microsoft a renvoyé une erreur: ";
constexpr std::string_view kNoCodeDetail = "code d'autorisation manquant";
constexpr std::string_view kNoStateDetail = "paramètre state manquant";
constexpr std::string_view kStateMismatchDetail = "le paramètre state ne correspond pas (CSRF)";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Form decoding as browsers do it: "+" is a blank, each malformed escape stays as it is
// (the others are still decoded), and bytes that are not UTF-8 become U+FFFD.
std::string decode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
      continue;
    }
    if (text[i] == '%' && i + 2 < text.size()) {
      if (auto byte = hex_decode(text.substr(i + 1, 2))) {
        out += *byte;
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return utf8_lossy(out);
}

// The query of the captured address as name/value pairs; the error is the parser's message.
std::expected<Pairs, std::string> redirect_query(const std::string& address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::unexpected(std::string("mémoire insuffisante"));
  if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0); code != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(code)));
  char* raw = nullptr;
  Pairs pairs;
  if (curl_url_get(url.get(), CURLUPART_QUERY, &raw, 0) != CURLUE_OK || raw == nullptr) return pairs;
  std::string query(raw);
  curl_free(raw);
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view piece(query.data() + start, end - start);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      std::string_view name = eq == std::string_view::npos ? piece : piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.emplace_back(decode_component(name), decode_component(value));
    }
    start = end + 1;
  }
  return pairs;
}

const std::string* first_named(const Pairs& pairs, std::string_view name) {
  for (const auto& [k, v] : pairs)
    if (k == name) return &v;
  return nullptr;
}

// This sign-in's redirect brings back the state it sent; a request with another state, or
// none, is not the player's browser coming back, and the wait goes on.
AwaitedRedirect carrying_state(const std::string& state) {
  return [state](std::string_view target) {
    auto pairs = redirect_query("http://127.0.0.1" + std::string(target));
    if (!pairs) return false;
    const std::string* returned = first_named(*pairs, "state");
    return returned != nullptr && *returned == state;
  };
}

// What the redirect says: the authorisation code, or the error the sign-in ends with.
Result<std::string> code_of_redirect(const std::string& address, const std::string& sent_state) {
  log_line(kRedirectReceivedLine);
  auto pairs = redirect_query(address);
  if (!pairs) return std::unexpected(microsoft_auth_error(std::string(kBadRedirectDetail) + pairs.error()));
  if (const std::string* error = first_named(*pairs, "error")) {
    if (*error == "access_denied") return std::unexpected(login_cancelled_error());
    return std::unexpected(microsoft_auth_error(std::string(kProviderErrorDetail) + *error));
  }
  const std::string* code = first_named(*pairs, "code");
  if (code == nullptr) return std::unexpected(microsoft_auth_error(kNoCodeDetail));
  const std::string* state = first_named(*pairs, "state");
  if (state == nullptr) return std::unexpected(microsoft_auth_error(kNoStateDetail));
  log_line(kRedirectParsedLine);
  if (*state != sent_state) return std::unexpected(microsoft_auth_error(kStateMismatchDetail));
  return *code;
}

// Steps after the redirect: the code exchange and the chain. The browser is answered by the caller.
Result<SignedInAccount> finish_login(AppContext& ctx, const OAuthClient& client, const CapturedRedirect& redirect,
                                     const PkcePair& pkce, const std::string& state) {
  auto code = code_of_redirect(redirect.url, state);
  if (!code) return std::unexpected(code.error());
  log_line(kCsrfOkLine);
  auto answer = exchange_code(client, *code, pkce.verifier);
  if (!answer) return std::unexpected(answer.error());
  log_line(kTokensReceivedLine);
  auto tokens = tokens_of(std::move(*answer));
  if (!tokens) return std::unexpected(tokens.error());
  log_line(kExchangeOkLine);
  return complete_sign_in(ctx, *tokens, true);
}

CommandError browser_failed(const std::string& failure) {
  CommandError error = microsoft_auth_error(std::string(kBrowserDetail) + failure);
  error.message = std::string(kBrowserFailedMessage) + utf8_lossy(failure);
  return error;
}

// Listens, then sends the browser to the authorisation page, then waits for its redirect.
// Listening first: a browser that connects at once, and only once, finds the listener up.
Result<CapturedRedirect> browse_to(AppContext& ctx, const LoginCancel& cancel, const std::string& url,
                                   const std::string& state) {
  if (ctx.opener == nullptr) return std::unexpected(browser_failed("aucun navigateur"));
  auto listener = listen_for_redirect(ctx.config.redirect_port);
  if (!listener) return std::unexpected(listener.error());
  auto opened = ctx.opener->open(url);
  if (!opened) return std::unexpected(browser_failed(opened.error()));
  Result<CapturedRedirect> redirect = std::unexpected(login_cancelled_error());
  try {
    redirect = wait_for_redirect(*listener, cancel, redirect_wait(), carrying_state(state), *opened);
  } catch (const std::exception& e) {
    return std::unexpected(microsoft_auth_error(std::string(kJobDetail) + e.what()));
  }
  // The opener still ran when it answered, and failed since: the page says so, not "opened".
  if (!redirect)
    if (auto failed = opened->get()) return std::unexpected(browser_failed(*failed));
  return redirect;
}

}  // namespace

void emit_auth_progress(AppContext& ctx, std::uint8_t completed, std::string_view label) {
  if (ctx.events == nullptr) return;
  Json payload = Json::object();
  payload["completed"] = completed;
  payload["total"] = kProgressTotal;
  payload["label"] = std::string(label);
  ctx.events->emit("auth-progress", payload);
}

HttpClient sign_in_http_client() {
  HttpClientOptions options;
  options.user_agent = std::nullopt;
  options.overall_timeout = sign_in_request_limit();
  return HttpClient(options);
}

Result<SignedInAccount> complete_sign_in(AppContext& ctx, const MicrosoftTokens& tokens, bool progress) {
  auto step = [&](std::uint8_t completed, std::string_view label) {
    if (progress) emit_auth_progress(ctx, completed, label);
  };
  HttpClient client = sign_in_http_client();

  log_line(kXboxLiveLine);
  step(1, kProgressXboxLive);
  auto xbox = xbox_live_authenticate(client, tokens.access_token);
  if (!xbox) return std::unexpected(xbox.error());
  log_line(kXboxLiveOkLine);

  log_line(kXstsLine);
  step(2, kProgressXsts);
  auto xsts = xsts_authorize(client, xbox->token);
  if (!xsts) return std::unexpected(xsts.error());
  log_line(kXstsOkLine);

  log_line(kMinecraftLine);
  step(3, kProgressMinecraft);
  auto minecraft_token = minecraft_login_with_xbox(client, xsts->user_hash, xsts->token);
  if (!minecraft_token) return std::unexpected(minecraft_token.error());
  log_line(kMinecraftOkLine);

  log_line(kProfileLine);
  step(4, kProgressProfile);
  auto profile = fetch_minecraft_profile(client, *minecraft_token);
  if (!profile) return std::unexpected(profile.error());
  log_line("[connexion] Profil récupéré : " + profile->name + " (" + profile->uuid + ")");

  if (auto saved = save_account(ctx, profile->uuid, profile->name, tokens.refresh_token); !saved)
    return std::unexpected(saved.error());
  step(5, kProgressDone);
  return SignedInAccount{std::move(profile->uuid), std::move(profile->name), std::move(*minecraft_token)};
}

void cancel_login(AppContext& ctx) { ctx.loginCancel->exchange(true); }

Result<AccountSummary> login(AppContext& ctx) {
  LoginCancel cancel = ctx.loginCancel;
  // A cancelled wait may still hold the port for a moment (until its next poll): it ends
  // before the flag is cleared for this sign-in, or it would wait on and keep the port. A wait
  // not cancelled is left alone: this sign-in then finds the port taken.
  std::unique_lock listening(ctx.loginListening, std::defer_lock);
  const bool cancelled = cancel->load();
  const auto give_up = std::chrono::steady_clock::now() + kCancelledWaitEnds;
  while (!listening.try_lock() && cancelled && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  cancel->exchange(false);
  log_line(kOpeningBrowserLine);
  emit_auth_progress(ctx, 0, kProgressWaitingMicrosoft);

  auto client = oauth_client(ctx.config);
  if (!client) return std::unexpected(client.error());
  PkcePair pkce = make_pkce_pair();
  std::string state = make_state();
  auto redirect = browse_to(ctx, cancel, authorization_url(*client, pkce, state), state);
  if (listening.owns_lock()) listening.unlock();
  if (!redirect) return std::unexpected(redirect.error());

  // From here the browser tab waits on our connection: every outcome answers it.
  auto account = finish_login(ctx, *client, *redirect, pkce, state);
  if (!account) {
    redirect->browser.reply_login_error(account.error().kind);
    return std::unexpected(account.error());
  }
  redirect->browser.reply_success();
  ctx.session.set_session(account->access_token);
  return AccountSummary{account->uuid, account->username};
}

}  // namespace orvelle
