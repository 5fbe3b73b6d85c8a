// The install's metadata documents, fetched fresh on every run; the last good copy is
// kept under the game folder and used when the service cannot be reached.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "core/http_client.hpp"
#include "install/mojang_formats.hpp"

namespace orvelle {

inline constexpr std::string_view kMetadataUnavailable =
    "Impossible de récupérer les informations du jeu. Vérifiez votre connexion.";
inline constexpr std::string_view kMetadataIncomplete = "Les informations de Minecraft reçues sont incomplètes.";

// The document's text, fresh or from the kept copy; decoding is the caller's rule below.
template <class T>
using Decoder = std::function<std::expected<T, std::string>(std::string_view)>;

namespace metadata_detail {
struct Fetched {
  std::string text;
  bool from_copy = false;
};
Result<Fetched> fetch_text(HttpClient& client, const std::string& url, const std::filesystem::path& copy,
                           const std::function<std::optional<std::string>(std::string_view)>& decode_error);
}  // namespace metadata_detail

template <class T>
Result<T> fetch_json_with_fallback(HttpClient& client, const std::string& url, const std::filesystem::path& copy,
                                   const Decoder<T>& decode) {
  std::expected<T, std::string> decoded = std::unexpected(std::string());
  auto fetched = metadata_detail::fetch_text(client, url, copy, [&](std::string_view text) -> std::optional<std::string> {
    decoded = decode(text);
    if (decoded) return std::nullopt;
    return decoded.error();
  });
  if (!fetched) return std::unexpected(fetched.error());
  return std::move(*decoded);
}

inline Result<VersionJson> fetch_version_json(HttpClient& client, const std::string& url,
                                              const std::filesystem::path& copy) {
  return fetch_json_with_fallback<VersionJson>(client, url, copy, decode_version_json);
}

// "champ absent : {field}" behind the incomplete-information message.
CommandError metadata_field_missing(std::string_view field);

}  // namespace orvelle
