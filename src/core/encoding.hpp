// Strict canonical Base64 and Base64url, form encoding and hexadecimal.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle {

std::string base64_encode(std::string_view bytes);            // standard alphabet, padded
std::optional<std::string> base64_decode(std::string_view text);  // canonical only: padding and zero trailing bits required
std::string base64url_encode(std::string_view bytes);         // URL alphabet, no padding
std::optional<std::string> base64url_decode(std::string_view text);  // canonical, no padding

// application/x-www-form-urlencoded: ASCII letters, digits and * - . _ kept, blank as +,
// every other byte as %XX (upper-case hex).
std::string form_encode(std::string_view text);
std::string form_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);  // k=v&k=v
// Decodes + and %XX; nullopt on a malformed escape.
std::optional<std::string> form_decode(std::string_view text);

// One path segment: unreserved characters kept, everything else (including "/") as %XX.
std::string percent_encode_segment(std::string_view text);

std::string hex_encode(std::string_view bytes);  // lower case
std::optional<std::string> hex_decode(std::string_view text);  // either case, even length

}  // namespace orvelle
