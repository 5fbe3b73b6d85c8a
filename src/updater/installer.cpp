/*
 * Looks up the latest release over HTTP, picks the installer's address out of the JSON reply and
 * hands it to the opener; the archive itself is not fetched here. A failure at any step comes back
 * as one player message plus a technical detail. The rest reads and clears the failed-update
 * record, which startup recovery and the delayed stability confirmation also write, so each access
 * holds its lock.
 */
#include "updater/installer.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "platform/opener.hpp"
#include "updater/update_log.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kOpenFailedMessage = "Impossible d'ouvrir le téléchargement. Réessayez plus tard.";
constexpr std::string_view kNoInstaller = "installateur {} absent de la dernière version";
constexpr std::string_view kOpeningLine = "ouverture du téléchargement de l'installateur ({}).";
constexpr std::string_view kDismissedLine = "avertissement d'échec ignoré par le joueur.";

}  // namespace

std::expected<std::string, std::string> find_installer(std::string_view body, std::string_view api_base) {
  auto json = parse_json_strict(body, {.max_depth = 64, .last_duplicate_wins = true});
  if (!json) return std::unexpected(json.error());
  // Built once because several paths below return it; only unparseable JSON returns the parser's
  // own error.
  auto absent = std::unexpected(fmt::format(fmt::runtime(kNoInstaller), kInstallerSuffix));
  if (!json->is_object()) return absent;
  auto files = json->find("files");
  if (files == json->end() || !files->is_array()) return absent;
  for (const auto& file : *files) {
    if (!file.is_object()) continue;
    auto name = file.find("name");
    if (name == file.end() || !name->is_string() || !name->get<std::string>().ends_with(kInstallerSuffix)) continue;
    auto url = file.find("url");
    std::string prefix = std::string(api_base) + "/";
    // The first name with the right suffix decides: when its address is refused, later files are
    // not tried. The added slash ends the prefix at a path boundary, so for a base "B", "B/x"
    // passes and "Bx/y" does not.
    if (url == file.end() || !url->is_string() || !url->get<std::string>().starts_with(prefix)) return absent;
    return url->get<std::string>();
  }
  return absent;
}

Result<Json> open_launcher_installer(AppContext& context) {
  auto dir = updater_dir(context.folders);
  HttpClient client = build_http_client();
  // The shared client has no overall limit; this lookup gets 15 s.
  HttpClient limited({.user_agent = client.options().user_agent,
                      .connect_timeout = client.options().connect_timeout,
                      .idle_read_timeout = client.options().idle_read_timeout,
                      .overall_timeout = std::chrono::seconds(15)});
  auto response = limited.send({.url = context.config.api_base_url + "/launcher/latest"});
  if (!response) return std::unexpected(fail_with_detail(kOpenFailedMessage, response.error()));
  if (response->status >= 400)
    return std::unexpected(fail_with_detail(
        kOpenFailedMessage, fmt::format("HTTP {} {}", response->status, reason_phrase(response->status))));
  auto url = find_installer(response->body, context.config.api_base_url);
  if (!url) return std::unexpected(fail_with_detail(kOpenFailedMessage, url.error()));
  // Written before the opener is tried, so this line records an attempt and not a success.
  append_updater_log_line(dir, fmt::format(fmt::runtime(kOpeningLine), kInstallerSuffix));
  if (context.opener == nullptr) return std::unexpected(fail_with_detail(kOpenFailedMessage, "aucun navigateur"));
  if (auto opened = context.opener->open(*url); !opened)
    return std::unexpected(fail_with_detail(kOpenFailedMessage, opened.error()));
  return Json(nullptr);
}

Json last_update_failure(AppContext& context) {
  std::lock_guard guard(context.failed.lock);
  if (!context.failed.record) return nullptr;
  return Json{{"from", context.failed.record->from}, {"to", context.failed.record->to}};
}

Json dismiss_update_failure(AppContext& context) {
  {
    // The inner block releases the lock before the file work below. Removing pending.json as well
    // keeps the next start from reading the marker and filling the record again.
    std::lock_guard guard(context.failed.lock);
    context.failed.record.reset();
  }
  if (auto dir = updater_dir(context.folders)) {
    ::unlink((*dir / "pending.json").c_str());
    append_updater_log_line(dir, kDismissedLine);
  }
  return nullptr;
}

}  // namespace orvelle
