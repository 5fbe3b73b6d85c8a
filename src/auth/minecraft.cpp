/*
 * Trades an Xbox identity for a Minecraft access token and reads the player's profile with such a
 * token. Both requests follow one path: send, report a transport failure, sort out the refused
 * statuses, and decode the JSON body only after a 2xx. Other refusals pass through
 * check_minecraft_status, which tells throttling from the rest. Failure details go to stderr,
 * while the returned error carries a message for the player.
 */
#include "auth/minecraft.hpp"

#include "auth/answers.hpp"
#include "core/build_settings.hpp"
#include "core/json_record.hpp"
#include "core/text.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kLoginPath = "/authentication/login_with_xbox";
constexpr std::string_view kProfilePath = "/minecraft/profile";
constexpr std::string_view kServicesPrefix = "[auth] échec Minecraft Services: ";
constexpr std::string_view kRateLimitPrefix = "[auth] limite de requêtes Minecraft Services (429), Retry-After: ";

// Both paths start with a slash, so the base must end without one.
std::string services_base() { return without_trailing_slashes(settings_of_build::minecraft_services_url()); }

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

CommandError minecraft_services_error(std::string_view detail) {
  write_stderr_line(std::string(kServicesPrefix) + std::string(detail));
  return command_error(CommandErrorKind::minecraft_auth_failed, kMinecraftFailedMessage);
}

std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
  }
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // One plus is dropped: "+30" gives 30, "++30" fails in the digit loop, and a lone "+" is empty
  // by the next line.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since n * 10 + digit fits exactly when n is at most (UINT64_MAX -
    // digit) / 10. A larger number gives none instead of wrapping round to a short wait.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

CommandError rate_limited_error(std::optional<std::uint64_t> retry_after_seconds) {
  // An absent delay and a delay of zero both fall through to the message without a number.
  if (retry_after_seconds && *retry_after_seconds > 0) {
    // Rounds up, so the player is never told too short a wait: 60 s gives 1 min, 61 s gives 1 + 1
    // = 2. Adding 59 before dividing could overflow near the top of the range.
    std::uint64_t minutes = *retry_after_seconds / 60 + (*retry_after_seconds % 60 != 0 ? 1 : 0);
    std::string text(kRateLimitedMinutesTemplate);
    text.replace(text.find("{}"), 2, std::to_string(minutes));
    return command_error(CommandErrorKind::rate_limited, text);
  }
  return command_error(CommandErrorKind::rate_limited, kRateLimitedMessage);
}

// Callers rule out 2xx first, because every status other than 429 becomes minecraft_auth_failed
// here. A missing Retry-After and an unreadable one are treated alike.
CommandError check_minecraft_status(const HttpResponse& response) {
  if (response.status == 429) {
    std::optional<std::uint64_t> seconds;
    if (auto header = response.header("Retry-After")) seconds = parse_retry_after(*header);
    write_stderr_line(std::string(kRateLimitPrefix) +
                      (seconds ? "Some(" + std::to_string(*seconds) + ")" : std::string("None")));
    return rate_limited_error(seconds);
  }
  return minecraft_services_error("HTTP " + std::to_string(response.status) + " " +
                                  std::string(reason_phrase(response.status)) + ": " + utf8_lossy(response.body));
}

std::string hyphenated_uuid(std::string id) {
  if (id.size() != 32) return id;
  // The length counts bytes, so a cut could split a multi-byte UTF-8 character. Hex digits are not
  // checked: any 32 ASCII characters are grouped 8-4-4-4-12.
  for (char c : id)
    if (static_cast<unsigned char>(c) >= 0x80) return id;  // only whole characters are cut
  return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" + id.substr(20);
}

Result<std::string> minecraft_login_with_xbox(HttpClient& client, const std::string& user_hash,
                                              const std::string& xsts_token) {
  Json body = Json::object();
  // With hash "12" and token "ab" the value is "XBL3.0 x=12;ab".
  body["identityToken"] = "XBL3.0 x=" + user_hash + ";" + xsts_token;
  HttpRequest request;
  request.method = "POST";
  request.url = services_base() + std::string(kLoginPath);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = write_json_compact(body);
  request.unread_statuses = {429};

  auto response = with_unread_refusal_body(client, client.send(request));
  if (!response) return std::unexpected(minecraft_services_error(response.error()));
  if (!is_success(response->status)) return std::unexpected(check_minecraft_status(*response));
  auto doc = decode_answer_object(response->body);
  if (!doc) return std::unexpected(minecraft_services_error("réponse inattendue: " + doc.error()));
  auto token = required<std::string>(*doc, "access_token");
  if (!token) return std::unexpected(minecraft_services_error("réponse inattendue: " + token.error()));
  return std::move(*token);
}

Result<FetchedProfile> fetch_minecraft_profile(HttpClient& client, const std::string& access_token) {
  HttpRequest request;
  request.url = services_base() + std::string(kProfilePath);
  request.headers = {{"Authorization", "Bearer " + access_token}};
  request.unread_statuses = {404, 429};

  auto response = with_unread_refusal_body(client, client.send(request));
  if (!response) return std::unexpected(minecraft_services_error(response.error()));
  // Must come before the general check, which would report an account without the game as a failed
  // authentication.
  if (response->status == 404)
    return std::unexpected(command_error(CommandErrorKind::no_minecraft_profile, kNoProfileMessage));
  if (!is_success(response->status)) return std::unexpected(check_minecraft_status(*response));
  auto profile = decode_minecraft_profile(response->body);
  if (!profile) return std::unexpected(minecraft_services_error("réponse inattendue: " + profile.error()));
  return std::move(*profile);
}

std::expected<FetchedProfile, std::string> decode_minecraft_profile(std::string_view body) {
  auto doc = decode_answer_object(body);
  if (!doc) return std::unexpected(doc.error());
  auto id = required<std::string>(*doc, "id");
  if (!id) return std::unexpected(id.error());
  auto name = required<std::string>(*doc, "name");
  if (!name) return std::unexpected(name.error());
  return FetchedProfile{hyphenated_uuid(std::move(*id)), std::move(*name)};
}

}  // namespace orvelle
