// Downloads of newer Modrinth versions of personal mods, from the Modrinth file host only,
// verified before they replace the old jar (its disabled state kept).
#include <curl/curl.h>
#include <fmt/format.h>

#include <future>
#include <memory>
#include <variant>

#include "core/app_context.hpp"
#include "core/build_settings.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_digest.hpp"
#include "core/http_client.hpp"
#include "modpack/ascii.hpp"
#include "modpack/mod_compat.hpp"
#include "modpack/modpack.hpp"
#include "modpack/modrinth.hpp"
#include "modpack/personal_mods.hpp"
#include "platform/player_file.hpp"

namespace fs = std::filesystem;

namespace orvelle {
namespace {

// Templates with "{}" are filled through fmt::runtime, so the compiler does not check them: one
// that asks for more values than its call passes throws at run time. kDownloadStatus takes three
// values in order: status, reason phrase, file name.
constexpr std::string_view kUnreadableJar = "Lecture du mod impossible : {}";
constexpr std::string_view kNoFile = "Aucun fichier à télécharger.";
constexpr std::string_view kNoJarFile = "La version {} n'a pas de fichier .jar.";
constexpr std::string_view kInvalidAddress = "Adresse de téléchargement invalide.";
constexpr std::string_view kUnexpectedAddress = "Adresse de téléchargement inattendue.";
constexpr std::string_view kDownloadFailed = "Téléchargement impossible : {}";
constexpr std::string_view kDownloadStatus = "Modrinth a répondu {} {} pour {}.";
constexpr std::string_view kDownloadInterrupted = "Téléchargement interrompu : {}";
// The 512 is plain text; the limit really applied is kMaxModJarBytes, so the two must be changed
// together.
constexpr std::string_view kDownloadTooLarge = "{} est trop volumineux (512 Mo maximum).";
constexpr std::string_view kDownloadCorrupted = "{} : le fichier téléchargé est corrompu.";
constexpr std::string_view kDownloadUnverifiable = "{} : le fichier téléchargé ne peut pas être vérifié.";
constexpr std::string_view kUnexpectedFileName = "nom de fichier inattendu";
constexpr std::string_view kNameTaken = "un autre fichier du dossier porte déjà le nom {}";

// The three outcomes of looking for an update: NothingToDo is passed over in silence, a string is
// an error text for the player, and NewJar carries bytes whose digest has already matched.
struct NothingToDo {};
struct NewJar {
  std::string name;
  std::string bytes;
};
using ModUpdate = std::variant<NothingToDo, std::string, NewJar>;

std::string runtime(std::string_view templ, std::string_view value) { return fmt::format(fmt::runtime(templ), value); }

// The scheme and the lower-case host as libcurl's URL parser reads them, or none.
struct UrlParts {
  std::string scheme;
  std::string host;
};
std::optional<UrlParts> parse_url(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::string {
    char* value = nullptr;
    // libcurl allocates the part, so it is copied and then released with curl_free. A part that is
    // absent reads as empty, which can never equal the "https" the caller asks for.
    if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string out(value);
    curl_free(value);
    return out;
  };
  return UrlParts{ascii_lower(part(CURLUPART_SCHEME)), ascii_lower(part(CURLUPART_HOST))};
}

bool same_hex(std::string_view a, std::string_view b) { return a.size() == b.size() && ascii_lower(a) == ascii_lower(b); }

// Which digest of the file is checked: SHA-512 when given, else SHA-1; none refuses the file.
std::optional<std::string> verification_failure(const VersionFile& file, std::string_view body) {
  // The strongest digest given decides alone: when SHA-512 is present and differs, the file is
  // refused even if a SHA-1 would have matched.
  if (auto sha512_hex = file.hashes.find("sha512"); sha512_hex != file.hashes.end())
    return same_hex(hex_encode(sha512(body)), sha512_hex->second) ? std::nullopt
                                                                   : std::optional(runtime(kDownloadCorrupted, file.filename));
  if (auto sha1_digest = file.hashes.find("sha1"); sha1_digest != file.hashes.end())
    return same_hex(hex_encode(sha1(body)), sha1_digest->second) ? std::nullopt
                                                                  : std::optional(runtime(kDownloadCorrupted, file.filename));
  return runtime(kDownloadUnverifiable, file.filename);
}

// Collects the whole file in memory and gives NewJar only after the digest check, so nothing
// reaches the mods folder from a partial or altered download.
ModUpdate download(const VersionFile& file) {
  HttpClient client = build_http_client();
  HttpRequest request;
  request.url = file.url;
  request.unread_statuses = refusal_statuses();
  std::string body;
  bool too_large = false;
  auto answer = client.send_streamed(request, [&](std::string_view piece) {
    // Tested before appending, so the body never grows past the limit: with 10 bytes of room left,
    // a piece of 10 is kept and a piece of 11 ends the transfer. The flag later tells this
    // deliberate stop from a network failure.
    if (body.size() + piece.size() > kMaxModJarBytes) {
      too_large = true;
      return false;
    }
    body.append(piece);
    return true;
  });
  // A transfer that broke off may still have received its status line; the client keeps it, so the
  // messages below can tell a refusal by the server from a connection that never answered.
  std::optional<long> status = answer ? std::optional<long>(answer->status) : client.failed_answer_status();
  // The order of these checks picks the message. Size counts only for a 2xx or an unknown status,
  // so an oversized 404 page is reported as a 404. Without a status, answer is surely an error,
  // which makes answer.error() valid on the next line.
  if (too_large && (!status || (*status >= 200 && *status <= 299))) return runtime(kDownloadTooLarge, file.filename);
  if (!status) return runtime(kDownloadFailed, answer.error());
  if (*status < 200 || *status > 299) return fmt::format(fmt::runtime(kDownloadStatus), *status, reason_phrase(*status), file.filename);
  // Here the status was 2xx but the body did not arrive whole.
  if (!answer) return runtime(kDownloadInterrupted, answer.error());
  if (auto failure = verification_failure(file, body)) return *failure;
  return NewJar{file.filename, std::move(body)};
}

ModUpdate fetch_mod_update(const fs::path& jar, const std::string& minecraft_version) {
  std::expected<std::string, std::error_code> digest;
  try {
    // get() waits at once, so the caller still blocks and the captured reference to jar stays
    // valid. It also rethrows here whatever the hashing threw, and a thread that cannot start
    // throws as well; both become an error text for this one mod.
    digest = std::async(std::launch::async, [&] { return file_digest_hex(jar, DigestKind::sha1); }).get();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  if (!digest) return runtime(kUnreadableJar, io_error_text(digest.error()));
  auto lookup = modrinth_lookup({*digest}, minecraft_version);
  if (!lookup) return lookup.error();
  auto current = lookup->current.find(*digest);
  // Modrinth is asked by the jar's SHA-1, not by its name. No entry under that digest means there
  // is no current version to compare with, which is not an error.
  if (current == lookup->current.end()) return NothingToDo{};
  auto compatible = lookup->compatible.find(*digest);
  auto newer = newer_version(current->second, compatible == lookup->compatible.end() ? nullptr : &compatible->second);
  if (!newer) return NothingToDo{};

  if (newer->files.empty()) return std::string(kNoFile);
  // The first file is the fallback, and the first one marked primary replaces it: of a.jar and
  // b.jar (primary), b.jar is taken; with no mark, a.jar.
  const VersionFile* chosen = &newer->files.front();
  for (const auto& file : newer->files)
    if (file.primary) {
      chosen = &file;
      break;
    }
  if (!is_jar_file_name(chosen->filename)) return runtime(kNoJarFile, newer->version_number);
  auto url = parse_url(chosen->url);
  if (!url) return std::string(kInvalidAddress);
  if (url->scheme != "https" || url->host != settings_of_build::modrinth_file_host()) return std::string(kUnexpectedAddress);
  return download(*chosen);
}

// Whether anything but the old jar stands under the new name, enabled or disabled: another
// mod's jar, or a link of the player's that a write would follow out of the folder.
bool name_taken(const fs::path& folder, const PersonalMod& old, const std::string& name) {
  if (name == old.file) return false;
  for (std::string_view suffix : {std::string_view(), kDisabledSuffix}) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as present where
    // fs::exists would report nothing. A status that cannot be read is not not_found either, and
    // so counts as taken.
    auto status = fs::symlink_status(folder / (name + std::string(suffix)), ec);
    if (status.type() != fs::file_type::not_found) return true;
  }
  return false;
}

// Puts the new jar in place of the old one; the error text, or none.
std::optional<std::string> replace_jar(const fs::path& folder, const PersonalMod& old, const NewJar& jar) {
  // The name comes from the Modrinth answer, so it is checked before it is joined to the folder.
  if (!is_valid_mod_file_name(jar.name)) return std::string(kUnexpectedFileName);
  if (name_taken(folder, old, jar.name)) return runtime(kNameTaken, jar.name);
  fs::path target = folder / (jar.name + (old.enabled ? "" : std::string(kDisabledSuffix)));
  // The old jar was listed as a file: a link put in its place since is replaced, not followed.
  if (auto error = replace_player_file(target, jar.bytes, false)) return with_game_folder_advice(io_error_text(error), error);
  std::error_code ec;
  // The old jar goes only after the new one is written, so a failed write leaves the player's mod
  // in place. With an unchanged name the write already replaced it, and removing it would delete
  // the new jar. A file already gone makes remove return false with no error code, which counts as
  // success.
  if (jar.name != old.file && !fs::remove(personal_mod_path(folder, old), ec) && ec) return io_error_text(ec);
  return std::nullopt;
}

}  // namespace

// A missing game folder or Minecraft version fails the whole call; after that, each mod's failure
// is added to errors and the loop goes on with the next.
Result<Json> update_personal_mods(AppContext& ctx, const std::vector<std::string>& files) {
  auto dir = require_staff_game_dir(ctx);
  if (!dir) return std::unexpected(dir.error());
  fs::path folder = staff_mods_dir(*dir);
  auto minecraft = modpack_minecraft_version(ctx);
  if (!minecraft) return std::unexpected(minecraft.error());

  Json updated = Json::array();
  Json errors = Json::array();
  for (const auto& name : files) {
    if (!is_valid_mod_file_name(name)) continue;
    // Listed again for each name because an earlier replacement may have renamed a jar. A name no
    // longer in the list is skipped without an error.
    auto listed = list_mod_jars(folder);
    auto old = std::find_if(listed.begin(), listed.end(), [&](const PersonalMod& m) { return m.file == name; });
    if (old == listed.end()) continue;
    ModUpdate update = fetch_mod_update(personal_mod_path(folder, *old), *minecraft);
    if (std::holds_alternative<NothingToDo>(update)) continue;
    std::optional<std::string> failure;
    if (auto* message = std::get_if<std::string>(&update)) failure = *message;
    else failure = replace_jar(folder, *old, std::get<NewJar>(update));
    if (failure) errors.push_back(fmt::format("{} : {}", name, *failure));
    else updated.push_back(name);
  }
  // The compatibility check runs after the loop, so "mods" describes the folder with its new jars,
  // while "updated" holds the names as they were asked for.
  return Json{{"mods", serialize_personal_mods(check_personal_mod_compat(ctx, folder))},
              {"updated", std::move(updated)},
              {"errors", std::move(errors)}};
}

}  // namespace orvelle
