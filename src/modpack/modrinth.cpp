/*
 * Checks whether the jars in the staff mods folder have newer releases on Modrinth. A check hashes
 * the jars with SHA-1, sends all the digests in three parallel requests, decodes each answer into
 * a map keyed by digest, and joins the three maps jar by jar to pick one status. Transport and
 * decoding failures travel as plain strings and become a command error only in the check itself.
 * Nothing is kept here between calls, so each check starts again from the files on disk.
 */
#include "modpack/modrinth.hpp"

#include <fmt/format.h>

#include <future>

#include "core/app_context.hpp"
#include "core/build_settings.hpp"
#include "core/file_digest.hpp"
#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "modpack/mod_compat.hpp"
#include "modpack/personal_mods.hpp"

namespace orvelle {
namespace {

// Set on the client of each request separately. The three lookups run side by side, so their
// limits overlap instead of adding up to a minute.
constexpr auto kModrinthRequestLimit = std::chrono::seconds(20);

// A missing key gives an empty list, but a key that is present with null or another non-array
// value is an error. One element that is not a string rejects the whole list.
Decoded<std::vector<std::string>> texts_of(const Json& value, std::string_view key) {
  auto it = value.find(key);
  std::vector<std::string> out;
  if (it == value.end()) return out;
  if (!it->is_array()) return std::unexpected(json_detail::type_mismatch("a sequence", *it) + " for field `" + std::string(key) + "`");
  for (const Json& element : *it) {
    if (!element.is_string()) return std::unexpected(json_detail::type_mismatch("a string", element) + " in field `" + std::string(key) + "`");
    out.push_back(element.get<std::string>());
  }
  return out;
}

Decoded<VersionFile> version_file_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(json_detail::type_mismatch("struct VersionFile", value));
  auto url = required<std::string>(value, "url");
  if (!url) return std::unexpected(url.error());
  auto filename = required<std::string>(value, "filename");
  if (!filename) return std::unexpected(filename.error());
  VersionFile file{*url, *filename, {}, false};
  // Without the key the map stays empty; a null or non-object value fails the file, and so does a
  // single digest that is not text.
  if (auto hashes = value.find("hashes"); hashes != value.end()) {
    if (!hashes->is_object()) return std::unexpected(json_detail::type_mismatch("a map", *hashes) + " for field `hashes`");
    for (const auto& [algorithm, digest] : hashes->items()) {
      if (!digest.is_string()) return std::unexpected(json_detail::type_mismatch("a string", digest) + " in field `hashes`");
      file.hashes[algorithm] = digest.get<std::string>();
    }
  }
  auto primary = defaulted<bool>(value, "primary", false);
  if (!primary) return std::unexpected(primary.error());
  file.primary = *primary;
  return file;
}

Decoded<Version> version_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(json_detail::type_mismatch("struct Version", value));
  Version version;
  // Pairs each JSON key with the member it fills, so one loop handles the five texts. The first
  // failure returns at once and the half-filled version is dropped.
  for (auto [key, field] : {std::pair{"id", &version.id}, std::pair{"project_id", &version.project_id},
                            std::pair{"version_number", &version.version_number},
                            std::pair{"version_type", &version.version_type},
                            std::pair{"date_published", &version.date_published}}) {
    auto text = required<std::string>(value, key);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  auto games = texts_of(value, "game_versions");
  if (!games) return std::unexpected(games.error());
  version.game_versions = std::move(*games);
  if (auto files = value.find("files"); files != value.end()) {
    if (!files->is_array()) return std::unexpected(json_detail::type_mismatch("a sequence", *files) + " for field `files`");
    for (const Json& element : *files) {
      auto file = version_file_from_json(element);
      if (!file) return std::unexpected(file.error());
      version.files.push_back(std::move(*file));
    }
  }
  return version;
}

// The algorithm named here has to match the DigestKind used when the jars are hashed, otherwise no
// digest would be recognised.
Json version_lookup_base(const std::vector<std::string>& digests) {
  return Json{{"hashes", digests}, {"algorithm", "sha1"}};
}

// The pointer refers into the map and lasts only as long as it does. Null means the answer had no
// entry for this digest.
const Version* find_in(const VersionMap& map, const std::string& digest) {
  auto it = map.find(digest);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// All or nothing: one malformed version fails the whole map. An empty object is a success with an
// empty map. Keys are kept as received, so a later lookup matches only if the local digest has
// exactly the same spelling.
std::expected<VersionMap, std::string> parse_version_map(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(json_detail::type_mismatch("a map", *value));
  VersionMap map;
  for (const auto& [digest, element] : value->items()) {
    auto version = version_from_json(element);
    if (!version) return std::unexpected(version.error());
    map.emplace(digest, std::move(*version));
  }
  return map;
}

Result<std::string> modpack_minecraft_version(AppContext& ctx) {
  auto modpack = lookup_modpack(ctx);
  if (!modpack) return std::unexpected(fail_with_detail(kModpackVersionUnknown, "mods personnels : modpack introuvable"));
  return modpack->minecraftVersion;
}

Json update_request_body(const Json& base, const Json& filters) {
  Json body = base;
  body["loaders"] = Json::array({"fabric"});
  // Only this key is taken from the filters; with an empty filter object the body carries no
  // Minecraft restriction, which is the difference between the "newest" and the "compatible"
  // lookup.
  if (filters.is_object() && filters.contains("game_versions")) body["game_versions"] = filters["game_versions"];
  return body;
}

// Builds its own client on every call, so the parallel lookups do not share one.
std::expected<VersionMap, std::string> modrinth_post(std::string_view path, const Json& body) {
  HttpClientOptions options = build_http_client().options();
  options.overall_timeout = kModrinthRequestLimit;
  HttpClient client(std::move(options));
  HttpRequest request;
  request.method = "POST";
  request.url = settings_of_build::modrinth_api_url() + std::string(path);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = write_json_compact(body);
  auto answer = client.send(request);
  if (!answer) {
    // A failed send can still have a status, which separates three cases: none means the service
    // was not reached, one outside 200 to 299 is reported as the answer, and one inside that range
    // means the answer arrived but could not be read.
    auto status = client.failed_answer_status();
    if (!status) return std::unexpected("Modrinth injoignable : " + answer.error());
    if (*status < 200 || *status > 299) return std::unexpected(fmt::format("Modrinth a répondu {} {}.", *status, reason_phrase(*status)));
    return std::unexpected("Réponse de Modrinth illisible : " + answer.error());
  }
  // Tested before parsing, so an error page is reported by its status and not as unreadable JSON.
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(fmt::format("Modrinth a répondu {} {}.", answer->status, reason_phrase(answer->status)));
  auto map = parse_version_map(answer->body);
  if (!map) return std::unexpected("Réponse de Modrinth illisible : " + map.error());
  return map;
}

std::expected<ModrinthLookup, std::string> modrinth_lookup(const std::vector<std::string>& digests,
                                                           std::string_view minecraft_version) {
  Json base = version_lookup_base(digests);
  Json compatible_body = update_request_body(base, Json{{"game_versions", Json::array({std::string(minecraft_version)})}});
  Json newest_body = update_request_body(base, Json::object());
  // The tasks borrow the request bodies by reference. The bodies must stay declared before the
  // futures: a future from std::async waits in its destructor, and locals are destroyed in reverse
  // order, so the bodies outlive the tasks even if a get() throws.
  auto current = std::async(std::launch::async, [&] { return modrinth_post("/version_files", base); });
  auto compatible = std::async(std::launch::async, [&] { return modrinth_post("/version_files/update", compatible_body); });
  auto newest = std::async(std::launch::async, [&] { return modrinth_post("/version_files/update", newest_body); });
  // All three are awaited before any is tested, so an early failure does not shorten the wait and
  // the reported error does not depend on which request finished first.
  auto current_map = current.get();
  auto compatible_map = compatible.get();
  auto newest_map = newest.get();
  if (!current_map) return std::unexpected(current_map.error());
  if (!compatible_map) return std::unexpected(compatible_map.error());
  if (!newest_map) return std::unexpected(newest_map.error());
  return ModrinthLookup{std::move(*current_map), std::move(*compatible_map), std::move(*newest_map)};
}

std::optional<Version> newer_version(const Version& current, const Version* candidate) {
  if (candidate == nullptr || candidate->id == current.id) return std::nullopt;
  // This compares text, which follows time only while both dates share one year-first, zero-padded
  // layout: "2024-05-10" sorts after "2024-05-09". Equal dates do not count as newer.
  if (candidate->date_published > current.date_published) return *candidate;
  return std::nullopt;
}

Json latest_version_of(const Version& version) {
  return Json{{"version", version.version_number},
              {"type", version.version_type},
              {"minecraft", version.game_versions},
              {"url", settings_of_build::modrinth_site_url() + "/project/" + version.project_id + "/version/" + version.id}};
}

// The first matching rule wins. Say the jar is version A of 1 May: a compatible B of 10 May gives
// "update"; no compatible version but a newest C of 12 May gives "not-yet"; neither gives "none";
// a digest missing from the current map gives "unknown" whatever the other maps hold.
Json personal_mod_update_status(const std::string& file, const std::string& digest, const ModrinthLookup& lookup) {
  auto entry = [&](std::string_view status, Json latest) {
    return Json{{"file", file}, {"status", status}, {"latest", std::move(latest)}};
  };
  const Version* current = find_in(lookup.current, digest);
  if (current == nullptr) return entry("unknown", nullptr);
  const Version* compatible = find_in(lookup.compatible, digest);
  // Returns before the newest map is read, so a jar already at the version offered for the
  // modpack's Minecraft is not marked "not-yet" because of a release for another one.
  if (compatible != nullptr && compatible->id == current->id) return entry("up-to-date", nullptr);
  if (auto v = newer_version(*current, compatible)) return entry("update", latest_version_of(*v));
  if (auto v = newer_version(*current, find_in(lookup.newest, digest))) return entry("not-yet", latest_version_of(*v));
  // Nothing newer was found. A compatible entry that is older or equally old still counts as
  // "up-to-date".
  return entry(compatible == nullptr ? "none" : "up-to-date", nullptr);
}

// The staff rank and the Minecraft version are settled first, so a refusal costs no hashing and no
// request.
Result<Json> check_personal_mod_updates(AppContext& ctx) {
  auto dir = require_staff_game_dir(ctx);
  if (!dir) return std::unexpected(dir.error());
  auto folder = staff_mods_dir(*dir);
  auto minecraft = modpack_minecraft_version(ctx);
  if (!minecraft) return std::unexpected(minecraft.error());

  // Hashing runs as one job off the task's thread; an unreadable jar is left out.
  auto hashed = std::async(std::launch::async, [folder] {
    // Disabled jars are hashed too, under their name on disk, but the pair keeps the enabled name
    // because that is what the reply reports.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& mod : list_mod_jars(folder))
      if (auto digest = file_digest_hex(personal_mod_path(folder, mod), DigestKind::sha1)) out.emplace_back(mod.file, *digest);
    return out;
  });
  std::vector<std::pair<std::string, std::string>> jars;
  // get() rethrows whatever the hashing task threw; it is turned into a command error here.
  try {
    jars = hashed.get();
  } catch (const std::exception& e) {
    return std::unexpected(fail_with_string_detail(kUpdateCheckFailed, e.what()));
  }
  Json reply = Json::array();
  // With no jar hashed, the empty array is the answer and no request is sent.
  if (jars.empty()) return reply;

  std::vector<std::string> digests;
  // Two identical jars send the same digest twice, and each still gets its own row because the
  // results are joined by digest.
  for (const auto& jar : jars) digests.push_back(jar.second);
  auto lookup = modrinth_lookup(digests, *minecraft);
  if (!lookup) return std::unexpected(fail_with_string_detail(kUpdateCheckFailed, lookup.error()));
  for (const auto& [file, digest] : jars) reply.push_back(personal_mod_update_status(file, digest, *lookup));
  return reply;
}


void register_modrinth_commands(CommandTable& table) {
  table["check_personal_mod_updates"] = {CommandMode::async,
                                         [](AppContext& ctx, const Json&) { return answer_of(check_personal_mod_updates(ctx)); }};
  table["update_personal_mods"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                     auto files = ArgReader("update_personal_mods", args).texts("files");
                                     if (!files) return std::unexpected(files.error());
                                     return answer_of(update_personal_mods(ctx, *files));
                                   }};
}

}  // namespace orvelle
