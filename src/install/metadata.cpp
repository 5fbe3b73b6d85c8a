/*
 * Fetches a metadata document and keeps a local copy for when the service does not answer. The
 * caller's decoder judges the text before it is stored, so a document that does not decode never
 * replaces the copy.
 */
#include "install/metadata.hpp"

#include "core/text.hpp"
#include "platform/file_read.hpp"
#include "platform/player_file.hpp"

namespace orvelle {
namespace metadata_detail {
namespace {

// The network error of an answer that came back without a usable body, if any.
std::expected<std::string, std::string> get_body(HttpClient& client, const std::string& url) {
  auto answer = client.send(HttpRequest{.url = url});
  if (!answer) return std::unexpected(answer.error());
  // A status outside 200 to 299, such as 503, counts as a failed fetch, so it leads to the kept
  // copy too.
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected("HTTP " + std::to_string(answer->status) + " " + std::string(reason_phrase(answer->status)));
  return std::move(answer->body);
}

}  // namespace

// Falls back to the copy only when the fetch fails; a body that does not decode is an error at
// once. The text returned must be the last one given to decode_error, as fetch_json_with_fallback
// keeps the value decoded in that call.
Result<Fetched> fetch_text(HttpClient& client, const std::string& url, const std::filesystem::path& copy,
                           const std::function<std::optional<std::string>(std::string_view)>& decode_error) {
  auto body = get_body(client, url);
  if (body) {
    if (auto error = decode_error(*body))
      return std::unexpected(fail_with_string_detail(kMetadataUnavailable, url + " : " + *error));
    (void)replace_own_file(copy, *body);  // a copy that cannot be written is only lost
    return Fetched{std::move(*body), false};
  }
  auto kept = read_whole_file(copy);
  if (!kept || !is_valid_utf8(*kept))
    return std::unexpected(fail_with_string_detail(kMetadataUnavailable, url + " : " + body.error()));
  write_stderr_line("[jeu] " + url + " injoignable (" + body.error() + "), copie locale utilisée");
  if (auto error = decode_error(*kept))
    return std::unexpected(fail_with_string_detail(kMetadataUnavailable, "copie locale de " + url + " : " + *error));
  return Fetched{std::move(*kept), true};
}

}  // namespace metadata_detail

CommandError metadata_field_missing(std::string_view field) {
  return fail_with_string_detail(kMetadataIncomplete, "champ absent : " + std::string(field));
}

}  // namespace orvelle
