/*
 * Asks the update service for a newer release, downloads one, and tells whether the AppDir can be
 * replaced where it stands. check_launcher_update drives a check: fetch_update sends the request
 * and parse_update_answer turns the body into an UpdateRecord or an empty result. An offer is then
 * compared with the signed version of the installed AppDir and kept in context.pending.record,
 * which is touched only under its lock. download_update works from such a record and returns the
 * bytes as received, without consulting record.signature.
 */
#include "updater/update_check.hpp"

#include <curl/curl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include <fmt/format.h>

#include "core/encoding.hpp"
#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "core/text.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/fault_points.hpp"
#include "updater/root_copy.hpp"
#include "updater/update_log.hpp"
#include "updater/updater_environment.hpp"
#include "updater/versions.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReadOnlyVolume =
    "Orvelle est sur un volume en lecture seule : déplacez son dossier dans un dossier où vous pouvez écrire, puis "
    "relancez-le.";
constexpr std::string_view kCheckImpossible = "Vérification impossible : {}";
constexpr std::string_view kVersionAvailable = "Version {} disponible (installée : {}).";
constexpr std::string_view kAlreadyInPlace =
    "Version {} proposée mais déjà en place : l'application {} est la version {} signée, bien que ce launcher se "
    "dise en version {} ; pas proposée de nouveau.";
constexpr std::string_view kStatusFailed = "Download request failed with status: {}";
constexpr std::chrono::seconds kUpdateRequestTimeout{15};

// The search resumes after the inserted text, so a placeholder inside a replacement is not
// expanded again. `from` must not be empty: it would match everywhere and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Parses the address without contacting anything. `error` may be null and is written only on a
// refusal; the handle and the scheme string belong to this function and are released here.
bool valid_https_url(const std::string& url, std::string* error) {
  CURLU* handle = curl_url();
  CURLUcode rc = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0);
  bool ok = rc == CURLUE_OK;
  if (!ok && error) *error = curl_url_strerror(rc);
  if (ok) {
    char* scheme = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
      // An address can be well formed for curl and still be refused here, such as one with the
      // http scheme.
      ok = std::string_view(scheme) == "https";
      if (!ok && error) *error = "adresse non https : " + url;
      curl_free(scheme);
    }
  }
  curl_url_cleanup(handle);
  return ok;
}

// The key of this machine's entry under `platforms`: the same two values update_endpoint puts in
// the address, joined by a dash.
std::string platform_key() { return std::string(kUpdateTarget) + "-" + std::string(kUpdateArch); }

}  // namespace

// Ignores its argument, so a new LocationRefusal value would also get the read-only text until a
// choice is added here.
std::string_view location_refusal_text(LocationRefusal) { return kReadOnlyVolume; }

// Plain concatenation, not fmt, so the doubled braces stay as they are for update_endpoint to
// find.
std::string update_endpoint_template(std::string_view api_base) {
  return std::string(api_base) + "/launcher/update/{{target}}/{{arch}}/{{current_version}}";
}

std::expected<std::string, std::string> update_endpoint(std::string_view endpoint_template,
                                                        std::string_view current_version) {
  std::string url = replace_all(std::string(endpoint_template), "{{target}}", kUpdateTarget);
  url = replace_all(std::move(url), "{{arch}}", kUpdateArch);
  // Encoded because the version fills one path segment: a "/" or "?" inside it would otherwise
  // change the address's structure.
  url = replace_all(std::move(url), "{{current_version}}", percent_encode_segment(current_version));
  std::string error;
  if (!valid_https_url(url, &error)) return std::unexpected(error);
  return url;
}

// An empty optional means a valid answer with nothing to offer; an error means the answer could
// not be used. Callers must keep the two apart.
std::expected<std::optional<UpdateRecord>, std::string> parse_update_answer(std::string_view body,
                                                                            std::string_view current_version) {
  auto json = parse_json_strict(body, {.max_depth = 16});
  if (!json) return std::unexpected("réponse illisible : " + json.error());
  if (!json->is_object()) return std::unexpected(std::string("réponse illisible : objet attendu"));
  auto version = required<std::string>(*json, "version");
  if (!version) return std::unexpected("réponse illisible : " + version.error());
  auto notes = optional<std::string>(*json, "notes");
  if (!notes) return std::unexpected("réponse illisible : " + notes.error());
  // Compared before `platforms` is read, so an answer that is not newer needs no entry for this
  // machine. With 1.4.0 running, 1.4.0 and 1.3.9 both end as no update, and 1.4.1 goes on.
  auto order = semver_compare(*version, current_version);
  if (!order) return std::unexpected("version illisible : " + *version);
  // Never a downgrade, never the same version again.
  if (*order <= 0) return std::optional<UpdateRecord>{};
  auto platforms = json->find("platforms");
  if (platforms == json->end() || !platforms->is_object())
    return std::unexpected(std::string("réponse illisible : champ `platforms` manquant"));
  // A newer version without this platform is an error, not an empty result, so the check reports
  // it instead of seeming up to date.
  auto entry = platforms->find(platform_key());
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected("aucune mise à jour pour la plateforme " + platform_key());
  auto url = required<std::string>(*entry, "url");
  auto signature = required<std::string>(*entry, "signature");
  if (!url || !signature) return std::unexpected("réponse illisible : " + (url ? signature.error() : url.error()));
  std::string error;
  // This address comes from the answer, not from the endpoint's template, so it goes through the
  // https test by itself.
  if (!valid_https_url(*url, &error)) return std::unexpected("adresse de téléchargement refusée : " + error);
  UpdateRecord record;
  record.version = *version;
  record.current_version = std::string(current_version);
  record.notes = *notes;
  record.url = *url;
  record.signature = *signature;
  return std::optional<UpdateRecord>(std::move(record));
}

std::expected<std::optional<UpdateRecord>, std::string> fetch_update(std::string_view endpoint_template,
                                                                     std::string_view current_version) {
  auto url = update_endpoint(endpoint_template, current_version);
  if (!url) return std::unexpected(url.error());
  // The limit covers the whole exchange, which suits a short JSON answer; download_update uses a
  // different client for that reason.
  HttpClient client({.user_agent = std::string(kUserAgent), .overall_timeout = kUpdateRequestTimeout});
  auto response = client.send({.url = *url, .headers = {{"Accept", "application/json"}}});
  if (!response) return std::unexpected(response.error());
  // 204 is the service's way of saying there is no update. It has no body, so it must be handled
  // before parsing; other statuses except 200 are errors, even within the 2xx range.
  if (response->status == 204) return std::optional<UpdateRecord>{};
  if (response->status != 200)
    return std::unexpected(fmt::format("Le serveur a répondu {} {}", response->status, reason_phrase(response->status)));
  return parse_update_answer(response->body, current_version);
}

// The whole archive is gathered in memory. `progress` may be empty; otherwise it gets the bytes
// received so far and the total, when the server announced a usable one.
std::expected<std::string, std::string> download_update(const UpdateRecord& record, const DownloadProgress& progress) {
  // Connect and read limits, no overall one: a large archive on a slow line still arrives.
  HttpClient client = build_http_client();
  HttpRequest request{.url = record.url, .headers = record.headers};
  // Header names ignore case, so an "accept" in the record counts and no second Accept header is
  // added.
  bool has_accept = false;
  for (const auto& [name, value] : record.headers)
    if (strcasecmp(name.c_str(), "accept") == 0) has_accept = true;
  if (!has_accept) request.headers.emplace_back("Accept", "application/octet-stream");
  std::string bytes;
  std::optional<std::uint64_t> total;
  bool first = true;
  auto response = client.send_streamed(request, [&](std::string_view chunk) {
    // A refused answer's body (an error page) is neither the archive nor its progress.
    if (auto status = client.answer_status(); status < 200 || status > 299) return true;
    // The length is looked up once, at the first chunk of an accepted answer, when the headers
    // have arrived.
    if (first) {
      first = false;
      if (auto length = client.current_header("Content-Length")) {
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
        // The number must fill the whole header value: "1200" sets the total, while "1200x" or an
        // overflowing number leaves it unknown and the download goes on.
        if (ec == std::errc() && end == length->data() + length->size()) total = n;
      }
    }
    bytes.append(chunk);
    if (progress) progress(bytes.size(), total);
    return true;
  });
  if (!response) return std::unexpected(response.error());
  // The callback lets a refused answer run to its end, so the failure is reported here with its
  // status rather than as a broken transfer.
  if (response->status < 200 || response->status > 299)
    return std::unexpected(fmt::format(fmt::runtime(kStatusFailed), response->status));
  return bytes;
}

// Replies with JSON null when there is nothing to offer, else with the version, its notes and what
// blocks the installation. A blocked update is still offered, so the player can be told why.
Result<Json> check_launcher_update(AppContext& context) {
  const auto& environment = updater_environment(context);
  auto endpoint = update_endpoint_template(context.config.api_base_url);
  // A trial build of the address: an unusable one ends the check before any request or log line.
  // fetch_update builds it again from the same template.
  if (auto parsed = update_endpoint(endpoint, environment.running_version); !parsed)
    return std::unexpected(fail_with_detail(kCheckFailedMessage, parsed.error()));
  auto dir = updater_dir(context.folders);
  auto found = fetch_update(endpoint, environment.running_version);
  if (!found) {
    // Leaving here does not touch the pending record, so an offer from an earlier check outlives a
    // failed one.
    append_updater_log_line(dir, fmt::format(fmt::runtime(kCheckImpossible), found.error()));
    return std::unexpected(fail_with_detail(kCheckFailedMessage, found.error()));
  }
  if (*found) {
    // A release whose launcher calls itself older than the version it was signed as: once
    // installed, it would be offered that same version again at every check.
    auto app = environment.executable ? app_bundle_path(*environment.executable) : std::nullopt;
    auto release = app ? signed_release_version(*app, environment.public_key) : std::nullopt;
    // If the launcher says 1.4.0 but its AppDir is signed as 1.5.0, an offered 1.5.0 compares
    // equal and is dropped, while 1.5.1 is kept. When no signed version is found or the versions
    // cannot be compared, the offer stands.
    if (auto order = release ? semver_compare((*found)->version, *release) : std::nullopt; order && *order <= 0) {
      append_updater_log_line(dir, fmt::format(fmt::runtime(kAlreadyInPlace), (*found)->version,
                                               utf8_lossy(app->native()), *release, environment.running_version));
      // Empties the inner optional only: the check still succeeds, with a null reply and no
      // pending record.
      found->reset();
    }
  }
  Json reply = nullptr;
  if (*found) {
    const UpdateRecord& record = **found;
    bool already_known = false;
    {
      // Compares with the previous check's offer so that repeated checks log a version once. The
      // lock is released before the log file is written.
      std::lock_guard guard(context.pending.lock);
      already_known = context.pending.record && context.pending.record->version == record.version;
    }
    if (!already_known)
      append_updater_log_line(dir,
                              fmt::format(fmt::runtime(kVersionAvailable), record.version, record.current_version));
    Json notes = nullptr;
    // Notes made only of blanks become null; others are passed on untrimmed.
    if (record.notes && !trim_unicode(*record.notes).empty()) notes = *record.notes;
    Json blocked = nullptr;
    if (auto refusal = check_app_location(environment.executable)) blocked = *refusal;
    reply = Json{{"version", record.version}, {"notes", notes}, {"blocked", blocked}};
  }
  {
    std::lock_guard guard(context.pending.lock);
    // Stored even when empty, so an offer that no longer holds is cleared.
    context.pending.record = *found;
  }
  return reply;
}

// Judges the path's text alone, without touching the disk: /opt/X.AppDir/usr/bin/run gives
// /opt/X.AppDir, and a launcher run from a build folder gives nothing.
std::optional<fs::path> app_bundle_path(const fs::path& executable) {
  auto bin = executable.parent_path();
  auto usr = bin.parent_path();
  auto bundle = usr.parent_path();
  if (bin.filename() != "bin" || usr.filename() != "usr") return std::nullopt;
  auto name = bundle.filename().native();
  if (!name.ends_with(".AppDir") || bundle == usr) return std::nullopt;
  return bundle;
}

// Tries to create a folder beside the AppDir, because permission bits alone do not show a
// read-only mount. Success means this account can replace the AppDir, and most failures mean an
// administrator must.
std::expected<Installable, LocationRefusal> check_installable(const fs::path& bundle) {
  auto parent = bundle.parent_path();
  if (parent.empty() || parent == bundle) return Installable{false};
  // The process number keeps two launchers probing the same folder from colliding.
  auto probe = parent / (".ov-ecriture-" + std::to_string(::getpid()));
  int err = 0;
  // A test may make the folder unwritable without changing its permissions.
  if (auto fault = fault_point("probe")) err = fault.value();
  else if (::mkdir(probe.c_str(), 0777) != 0) err = errno;
  if (err == 0) {
    ::rmdir(probe.c_str());
    return Installable{true};
  }
  // A read-only volume stops root as well, so it is a refusal. Another error, such as EACCES, only
  // rules out this account.
  if (err == EROFS) return std::unexpected(LocationRefusal::ReadOnlyVolume);
  return Installable{false};
}

// An empty result means nothing blocks the update, or that there is no AppDir to judge, as when
// the executable is unknown or lies elsewhere.
std::optional<std::string> check_app_location(const std::optional<fs::path>& executable) {
  if (!executable) return std::nullopt;
  auto bundle = app_bundle_path(*executable);
  if (!bundle) return std::nullopt;
  auto installable = check_installable(*bundle);
  if (!installable) return std::string(location_refusal_text(installable.error()));
  // Replaced only by root there, which acts only below folders no other account can change.
  if (!installable->writable) return folders_above_refusal(*bundle);
  return std::nullopt;
}

}  // namespace orvelle
