/*
 * Imitates the Modrinth lookups by file hash over a list of versions that tests add, and serves
 * the files themselves. A lookup hashes the stored bytes to find the version a file belongs to;
 * the update route goes on from there to the newest version of the same project that fits the
 * loader and game filters. Both answer with version documents whose addresses lead back to the
 * fake file host by default. One lock guards the list, taken by the handlers and not by the
 * helpers they call.
 */
#include "kit/fake_modrinth.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_record.hpp"
#include "kit/fake_modpack_jar.hpp"

namespace orvelle::testkit {
namespace {

// Entries that are no strings are skipped, and an empty list on either side gives false.
bool any_common(const std::vector<std::string>& a, const Json& b) {
  for (const Json& item : b)
    if (item.is_string() && std::find(a.begin(), a.end(), item.get<std::string>()) != a.end()) return true;
  return false;
}

}  // namespace

FakeModrinth::FakeModrinth(FakeWorld& world) : world_(world) {
  // These handlers capture this, so the object has to outlive the requests to its routes.
  world_.route("POST", "/v2/version_files", [this](const FakeRequest& r) { return version_files(r); });
  world_.route("POST", "/v2/version_files/update", [this](const FakeRequest& r) { return latest_versions(r); });
  world_.route("GET", "/modrinth-files/*", [this](const FakeRequest& r) { return file(r); });
}

std::string FakeModrinth::api_url() const { return world_.base_url() + "/v2"; }

void FakeModrinth::export_api_url() const { ::setenv("ORVELLE_TEST_MODRINTH_API_URL", api_url().c_str(), 1); }

std::string FakeModrinth::file_url(const FakeModrinthVersion& version, const FakeModrinthFile& file) const {
  // A file's own address wins. Otherwise it is made of the version id and file name, the same form
  // file() compares with the request path, so the two must change together.
  return file.url ? *file.url : world_.base_url() + "/modrinth-files/" + version.id + "/" + file.filename;
}

void FakeModrinth::add(FakeModrinthVersion version) {
  std::lock_guard guard(lock_);
  versions_.push_back(std::move(version));
}

void FakeModrinth::clear() {
  std::lock_guard guard(lock_);
  versions_.clear();
}

Json FakeModrinth::version_json(const FakeModrinthVersion& version) const {
  Json files = Json::array();
  for (const auto& f : version.files) {
    // Hashes given by a test replace only what is reported here. Lookups still use the SHA-1 of
    // the bytes, so a file with wrong published hashes can be found and then fail the launcher's
    // check.
    Json hashes = f.hashes ? *f.hashes : Json{{"sha1", hex_encode(sha1(f.bytes))}, {"sha512", hex_encode(sha512(f.bytes))}};
    files.push_back(Json{{"hashes", std::move(hashes)},
                         {"url", file_url(version, f)},
                         {"filename", f.filename},
                         {"primary", f.primary},
                         {"size", f.bytes.size()}});
  }
  return Json{{"id", version.id},
              {"project_id", version.project_id},
              {"name", version.version_number},
              {"version_number", version.version_number},
              {"version_type", version.version_type},
              {"game_versions", version.game_versions},
              {"loaders", version.loaders},
              {"date_published", version.date_published},
              {"files", std::move(files)}};
}

// Call with the lock held and keep it while using the pointer, since add() may move the versions
// in memory and clear() destroys them. When several versions hold the same bytes, the one added
// first is returned.
const FakeModrinthVersion* FakeModrinth::version_with_file(const std::string& sha1_hex) const {
  for (const auto& version : versions_)
    for (const auto& f : version.files)
      if (hex_encode(sha1(f.bytes)) == sha1_hex) return &version;
  return nullptr;
}

FakeResponse FakeModrinth::version_files(const FakeRequest& request) {
  auto body = parse_json_strict(request.body);
  if (!body || !body->contains("hashes")) return FakeResponse::json(Json{{"error", "invalid_input"}}, 400);
  std::lock_guard guard(lock_);
  Json out = Json::object();
  // The answer is an object keyed by the requested hash; an unknown hash is simply absent rather
  // than an error.
  for (const Json& hash : (*body)["hashes"])
    if (const auto* version = version_with_file(hash.get<std::string>())) out[hash.get<std::string>()] = version_json(*version);
  return FakeResponse::json(out);
}

FakeResponse FakeModrinth::latest_versions(const FakeRequest& request) {
  auto body = parse_json_strict(request.body);
  if (!body || !body->contains("hashes")) return FakeResponse::json(Json{{"error", "invalid_input"}}, 400);
  std::lock_guard guard(lock_);
  // Without "loaders" the list is empty and any_common rejects each candidate, so the answer is an
  // empty object.
  Json loaders = body->value("loaders", Json::array());
  // Unlike the loaders, absent game versions mean no filter at all, while an empty list matches
  // nothing. The optional keeps the two cases apart.
  std::optional<Json> games;
  if (body->contains("game_versions")) games = (*body)["game_versions"];
  Json out = Json::object();
  for (const Json& hash : (*body)["hashes"]) {
    const auto* current = version_with_file(hash.get<std::string>());
    if (current == nullptr) continue;
    const FakeModrinthVersion* best = nullptr;
    // The current version competes too, so a file that is already the newest gets its own version
    // back. If neither it nor a sibling passes the filters, the hash is left out.
    for (const auto& candidate : versions_) {
      if (candidate.project_id != current->project_id || !any_common(candidate.loaders, loaders)) continue;
      if (games && !any_common(candidate.game_versions, *games)) continue;
      // Dates are compared as text, which gives time order only when they share one format and
      // zone, such as 2024-08-10T12:00:00Z. On equal dates the version added first stays.
      if (best == nullptr || candidate.date_published > best->date_published) best = &candidate;
    }
    if (best) out[hash.get<std::string>()] = version_json(*best);
  }
  return FakeResponse::json(out);
}

namespace {

// The path of an address given to a file, where the file host serves it too.
std::string path_of(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  auto slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? std::string("/") : url.substr(slash);
}

}  // namespace

FakeResponse FakeModrinth::file(const FakeRequest& request) {
  std::lock_guard guard(lock_);
  for (const auto& version : versions_)
    for (const auto& f : version.files)
      if (request.path == "/modrinth-files/" + version.id + "/" + f.filename || (f.url && request.path == path_of(*f.url)))
        return FakeResponse::text(f.bytes, 200, "application/java-archive");
  return FakeResponse::text("Not Found", 404);
}

std::vector<FakeModrinthFile> demo_personal_mod_jars() {
  // Each dependency range is written in a different style ("1.21.x", "~1.21", ">=1.21"), and two
  // of the mods require another mod, which gives the launcher varied metadata to read.
  return {
      FakeModrinthFile{.filename = "zoomify-2.13.0.jar",
                       .bytes = mod_jar(fabric_mod("zoomify", "Zoomify", "2.13.0", "1.21.x", {"fabric-api"}))},
      FakeModrinthFile{.filename = "appleskin-fabric-3.0.5.jar",
                       .bytes = mod_jar(fabric_mod("appleskin", "AppleSkin", "3.0.5", "~1.21"))},
      FakeModrinthFile{.filename = "betterf3-11.0.1.jar",
                       .bytes = mod_jar(fabric_mod("betterf3", "BetterF3", "11.0.1", ">=1.21", {"cloth-config"}))},
  };
}

void add_demo_modrinth_catalogue(FakeModrinth& modrinth) {
  // The catalogue is built from the same jars as the demo's personal mods. Their bytes must come
  // out the same on each call, since the lookup recognises an installed jar by its hash.
  auto jars = demo_personal_mod_jars();
  auto version = [](std::string id, std::string project, std::string number, std::vector<std::string> games, std::string date,
                    FakeModrinthFile file) {
    return FakeModrinthVersion{.id = std::move(id),
                               .project_id = std::move(project),
                               .version_number = std::move(number),
                               .game_versions = std::move(games),
                               .date_published = std::move(date),
                               .files = {std::move(file)}};
  };
  // Zoomify has an update: asked with game version 1.21.1, both versions pass and 2.14.0 wins by
  // its later date.
  modrinth.add(version("zoom2130", "w7ThoJFB", "2.13.0", {"1.21", "1.21.1"}, "2024-08-10T12:00:00Z", jars[0]));
  modrinth.add(version("zoom2140", "w7ThoJFB", "2.14.0", {"1.21.1"}, "2024-10-02T08:30:00Z",
                       FakeModrinthFile{.filename = "zoomify-2.14.0.jar",
                                        .bytes = mod_jar(fabric_mod("zoomify", "Zoomify", "2.14.0", "1.21.x", {"fabric-api"}))}));
  // The only version of its project, so an update request for 1.21.1 answers with 3.0.5 itself.
  modrinth.add(version("apple305", "EsAfCjCV", "3.0.5", {"1.21", "1.21.1"}, "2024-07-01T09:00:00Z", jars[1]));
  // BetterF3 has no version listed for 1.21.1: this one names 1.21 and the next 1.21.4, and the
  // filter compares whole strings. An update request for 1.21.1 therefore omits it, while one for
  // 1.21.4 gets 12.0.0.
  modrinth.add(version("bf3-1101", "8shC1gFX", "11.0.1", {"1.21"}, "2024-09-01T18:00:00Z", jars[2]));
  modrinth.add(version("bf3-1200", "8shC1gFX", "12.0.0", {"1.21.4"}, "2024-12-05T18:00:00Z",
                       FakeModrinthFile{.filename = "betterf3-12.0.0.jar",
                                        .bytes = mod_jar(fabric_mod("betterf3", "BetterF3", "12.0.0", ">=1.21.4", {"cloth-config"}))}));
}

}  // namespace orvelle::testkit
