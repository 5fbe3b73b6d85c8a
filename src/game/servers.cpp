/*
 * Fetches the server list for a launch and falls back to the last copy on disk when the request
 * fails. Network text and cached text go through the same parser, so a cache edited by hand meets
 * the same checks as an answer. Callers get a plain list and cannot tell which source it came
 * from.
 */
#include "game/servers.hpp"

#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "platform/file_read.hpp"
#include "platform/player_file.hpp"

namespace orvelle {
namespace {

constexpr std::size_t kMaxIdLength = 16;
constexpr std::size_t kMaxAddressLength = 260;

// The ranges are spelled out so that the result does not depend on the locale; spaces, slashes and
// brackets are refused.
bool is_address_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == ':';
}

}  // namespace

bool is_valid_server(const Server& server) {
  if (server.id.empty() || server.id.size() > kMaxIdLength) return false;
  for (char c : server.id)
    if (c < 'a' || c > 'z') return false;
  if (server.address.empty() || server.address.size() > kMaxAddressLength) return false;
  for (char c : server.address)
    if (!is_address_char(c)) return false;
  return true;
}

std::vector<Server> parse_servers(std::string_view text) {
  auto document = parse_json_strict(text);
  if (!document || !document->is_object()) return {};
  auto list = required<Json>(*document, "servers");
  if (!list || !list->is_array()) return {};
  std::vector<Server> decoded;
  for (const Json& entry : *list) {
    if (!entry.is_object()) return {};
    auto id = required<std::string>(entry, "id");
    auto name = required<std::string>(entry, "name");
    auto address = required<std::string>(entry, "address");
    // A missing or mistyped field empties the whole list, whereas a value that breaks the rules
    // costs only its own entry in the second pass. Of three entries, one without a name leaves
    // none, and one with the id "abc1" leaves two.
    if (!id || !name || !address) return {};
    decoded.push_back(Server{std::move(*id), std::move(*name), std::move(*address)});
  }
  std::vector<Server> kept;
  for (auto& server : decoded)
    if (is_valid_server(server)) kept.push_back(std::move(server));
  return kept;
}

std::vector<Server> fetch_servers(const std::filesystem::path& game_folder, const AuthConfig& config,
                                  const std::string& access_token) {
  auto cache = game_folder / "cache" / "servers.json";
  HttpClient client = build_http_client();
  auto answer = client.send(HttpRequest{"GET", config.api_base_url + "/servers",
                                        {{"Authorization", "Bearer " + access_token}}, std::nullopt});
  // A 4xx or 5xx status is treated like no answer at all, so an error page neither overwrites the
  // cache nor gets parsed.
  if (answer && !(answer->status >= 400 && answer->status <= 599)) {
    (void)replace_own_file(cache, answer->body);  // a copy that cannot be written is only lost
    return parse_servers(answer->body);
  }
  return parse_servers(read_whole_file(cache).value_or(""));
}

}  // namespace orvelle
