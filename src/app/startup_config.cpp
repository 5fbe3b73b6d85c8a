/*
 * Turns the process environment, the .env values and the build's own values into an AuthConfig, or
 * into the French sentence that stops start-up. build_auth_config asks an EnvLookup for each
 * setting; environment_then supplies one that tries the process first and the file second, and
 * config_value turns to the built value when neither has the key. An unusable client id or API
 * address is an error, while an unusable redirect port is quietly replaced.
 */
#include "app/startup_config.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "build_settings.generated.hpp"
#include "core/text.hpp"

namespace orvelle {
namespace {

constexpr const char* kClientIdMissing =
    "MICROSOFT_CLIENT_ID n'est pas défini. En développement, copiez .env.example vers .env à la racine du "
    "projet et renseignez-y l'identifiant ; pour un launcher installé, définissez MICROSOFT_CLIENT_ID au "
    "moment de la compilation. Voir le README.";
constexpr const char* kDefaultApiUrl = "http://localhost:8787";

// The scheme of an absolute URL as a browser's URL parser reads it: "localhost:8787" is an
// absolute URL whose scheme is "localhost". Addresses of the web schemes must also have a
// valid authority, which libcurl's parser checks.
std::optional<std::string> scheme_of(const std::string& value) {
  std::size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(value[0])))
    return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    // The unsigned type matters: isalnum and tolower are undefined for the negative values a plain
    // char can hold for non-ASCII bytes.
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // The flag lets libcurl accept a scheme it was built without, such as ws, so the rest of the
    // address decides the result.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, value.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
      return std::nullopt;
  }
  return scheme;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

EnvLookup environment_then(const DotenvValues& file) {
  // The map is captured by reference, so it must outlive the returned lookup. A variable set to an
  // empty string still counts as found and hides the file's value.
  return [&file](const char* name) -> std::optional<std::string> {
    if (auto value = process_env(name)) return value;
    if (auto found = file.find(name); found != file.end()) return found->second;
    return std::nullopt;
  };
}

std::optional<std::string> config_value(std::optional<std::string> from_env, std::optional<std::string> built) {
  // The choice comes before the trimming: a blank environment value hides the built one and the
  // result is none.
  std::optional<std::string> chosen = from_env ? std::move(from_env) : std::move(built);
  if (!chosen) return std::nullopt;
  std::string trimmed(trim_unicode(*chosen));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// One leading plus is accepted, blanks are not trimmed, and "0" gives port 0.
std::uint16_t parse_redirect_port(const std::optional<std::string>& value) {
  constexpr std::uint16_t fallback = 8901;
  if (!value) return fallback;
  std::string_view v = *value;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return fallback;
  unsigned long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return fallback;
    n = n * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so n is at most 65535 before the next multiplication and cannot
    // overflow: "70000" passes at 7000, reaches 70000 and gives 8901.
    if (n > 65535) return fallback;
  }
  return static_cast<std::uint16_t>(n);
}

BuiltValues built_values() {
  BuiltValues b;
  if (*generated::kMicrosoftClientId != '\0') b.client_id = generated::kMicrosoftClientId;
  if (*generated::kOrvelleApiUrl != '\0') b.api_url = generated::kOrvelleApiUrl;
  return b;
}

std::expected<AuthConfig, std::string> build_auth_config(const EnvLookup& env, const BuiltValues& built) {
  AuthConfig config;
  auto client_id = config_value(env("MICROSOFT_CLIENT_ID"), built.client_id);
  if (!client_id) return std::unexpected(std::string(kClientIdMissing));
  config.client_id = *client_id;
  config.redirect_port = parse_redirect_port(env("MICROSOFT_REDIRECT_PORT"));

  std::string value = config_value(env("ORVELLE_API_URL"), built.api_url).value_or(kDefaultApiUrl);
  value = std::string(trim_unicode(value));
  auto scheme = scheme_of(value);
  if (!scheme) return std::unexpected("ORVELLE_API_URL invalide : « " + value + " ».");
  if (*scheme == "http")
    return std::unexpected("ORVELLE_API_URL doit être en https:// (« " + value +
                           " ») : le jeton Minecraft ne doit jamais circuler en clair.");
  // "localhost:8787" ends here, because its scheme reads as "localhost".
  if (*scheme != "https") return std::unexpected("ORVELLE_API_URL : schéma « " + *scheme + " » non supporté.");
  while (!value.empty() && value.back() == '/') value.pop_back();
  config.api_base_url = value;
  return config;
}

}  // namespace orvelle
