// Minecraft services: the login with the Xbox identity and the Java Edition profile.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "core/http_client.hpp"

namespace orvelle {

inline constexpr std::string_view kMinecraftFailedMessage = "L'authentification auprès des services Minecraft a échoué.";
inline constexpr std::string_view kNoProfileMessage = "Ce compte ne possède pas Minecraft: Java Edition.";
inline constexpr std::string_view kRateLimitedMinutesTemplate =
    "Trop de tentatives de connexion. Patientez environ {} min puis réessayez.";
inline constexpr std::string_view kRateLimitedMessage =
    "Trop de tentatives de connexion. Patientez quelques minutes puis réessayez.";

struct FetchedProfile {
  std::string uuid;  // hyphenated when the service gave 32 characters
  std::string name;
};

Result<std::string> minecraft_login_with_xbox(HttpClient& client, const std::string& user_hash,
                                              const std::string& xsts_token);
Result<FetchedProfile> fetch_minecraft_profile(HttpClient& client, const std::string& access_token);
// The profile answer's id and name; the error says what is wrong without quoting the answer.
std::expected<FetchedProfile, std::string> decode_minecraft_profile(std::string_view body);

// A refused answer of Minecraft services: rate_limited for 429, else minecraft_auth_failed.
CommandError check_minecraft_status(const HttpResponse& response);
// "[auth] échec Minecraft Services: {detail}" on stderr; kind minecraft_auth_failed.
CommandError minecraft_services_error(std::string_view detail);

// Seconds of a Retry-After value in the delta-seconds form ("+" allowed); none otherwise.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);
// Kind rate_limited, telling the minutes to wait when the service said a number of seconds.
CommandError rate_limited_error(std::optional<std::uint64_t> retry_after_seconds);
// 0123456789abcdef0123456789abcdef -> 01234567-89ab-cdef-0123-456789abcdef; other ids unchanged.
std::string hyphenated_uuid(std::string id);

}  // namespace orvelle
