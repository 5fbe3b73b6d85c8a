#include "install/metadata.hpp"

#include <fstream>
#include <sstream>

#include "core/text.hpp"

namespace orvelle {
namespace metadata_detail {
namespace {

std::optional<std::string> read_copy(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

// Kept copies are rewritten in place; a failure only loses the copy.
void write_copy(const std::filesystem::path& path, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The network error of an answer that came back without a usable body, if any.
std::expected<std::string, std::string> get_body(HttpClient& client, const std::string& url) {
  auto answer = client.send(HttpRequest{.url = url});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected("HTTP " + std::to_string(answer->status) + " " + std::string(reason_phrase(answer->status)));
  return std::move(answer->body);
}

}  // namespace

Result<Fetched> fetch_text(HttpClient& client, const std::string& url, const std::filesystem::path& copy,
                           const std::function<std::optional<std::string>(std::string_view)>& decode_error) {
  auto body = get_body(client, url);
  if (body) {
    if (auto error = decode_error(*body))
      return std::unexpected(fail_with_string_detail(kMetadataUnavailable, url + " : " + *error));
    write_copy(copy, *body);
    return Fetched{std::move(*body), false};
  }
  auto kept = read_copy(copy);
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
