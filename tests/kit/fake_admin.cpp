/*
 * Plays the staff side of the community service in memory: the modpack draft, its publication,
 * servers, resource pack and images. Staff requests enter through State::handle, which checks the
 * bearer token, then takes the lock and hands them to the method for their route. Edits change the
 * draft and mark it unpublished. Publishing takes two steps: prepare() fixes the exact texts to
 * sign, and publish() accepts only those texts. Route handlers and the FakeAdmin setters share one
 * State behind one mutex.
 */
#include "kit/fake_admin.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_record.hpp"
#include "kit/fake_admin_demo.hpp"

namespace orvelle::testkit {
namespace {

// Applies to the login images only; the welcome image is a single slot that each upload replaces.
constexpr std::size_t kMaxLoginImages = 5;

FakeResponse refusal(std::string message, int status = 400) {
  return FakeResponse::json(Json{{"error", std::move(message)}}, status);
}

// A missing key and a value of another type both give an empty string, so callers need a single
// check to refuse either.
std::string text_of(const Json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool ends_with_ignoring_case(std::string_view text, std::string_view tail) {
  // Without this check the subtraction below would wrap around for a text shorter than the tail.
  if (text.size() < tail.size()) return false;
  return std::ranges::equal(text.substr(text.size() - tail.size()), tail,
                            [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

// "1.4.2" → {1, 4, 2}; missing or unreadable parts count as 0.
std::array<int, 3> version_parts(std::string_view version) {
  // Reading stops at the first character that is neither a digit nor a separating dot:
  // "1.21-beta.3" gives {1, 21, 0}.
  std::array<int, 3> parts{0, 0, 0};
  std::size_t i = 0;
  for (int& part : parts) {
    int value = 0;
    while (i < version.size() && std::isdigit((unsigned char)version[i])) value = value * 10 + (version[i++] - '0');
    part = value;
    if (i >= version.size() || version[i] != '.') break;
    ++i;
  }
  return parts;
}

bool version_at_least(std::string_view found, std::string_view minimum) {
  // Arrays compare part by part as numbers, so 1.10.0 is above 1.9.0, which a text comparison
  // would get wrong. Suffixes do not count: "1.4.2-beta" satisfies a minimum of 1.4.2.
  return version_parts(found) >= version_parts(minimum);
}

// Raising one part resets those after it: from 1.4.2, "major" gives 2.0.0, "minor" 1.5.0, and any
// other word 1.4.3. prepare() refuses unknown words before they get here.
std::string bumped(std::string_view release, std::string_view bump) {
  auto [major, minor, patch] = version_parts(release);
  if (bump == "major") return std::to_string(major + 1) + ".0.0";
  if (bump == "minor") return std::to_string(major) + "." + std::to_string(minor + 1) + ".0";
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch + 1);
}

// A higher rank means a narrower audience, and an unknown name ranks as "all".
int audience_rank(std::string_view audience) { return audience == "host" ? 2 : audience == "staff" ? 1 : 0; }

// Judges by the leading bytes, not by a name or a declared type. The two outputs are left
// untouched when it returns false.
bool image_kind(std::string_view bytes, std::string& extension, std::string& content_type) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
    extension = ".png", content_type = "image/png";
    return true;
  }
  if (bytes.starts_with("\xff\xd8\xff")) {
    extension = ".jpg", content_type = "image/jpeg";
    return true;
  }
  return false;
}

}  // namespace

// Held by shared pointer in the route handlers as well, so it outlives the FakeAdmin object as
// long as a route still refers to it.
struct FakeAdmin::State {
  mutable std::mutex lock;
  DemoCommunity data = demo_community();
  std::optional<std::string> public_key;  // raw 32 bytes
  // The key given through set_signing_public_key, kept apart so that reread_key() can return to it
  // when the key file holds no text.
  std::optional<std::string> configured_key;
  std::optional<std::filesystem::path> key_file;
  std::map<std::string, std::string> envelopes;  // channel → envelope text
  std::map<std::string, Json> prepared;          // channel → the prepare answer awaiting publication
  // Receives the channel and the envelope text. Called with the lock held, so it must not call
  // back into FakeAdmin: the mutex is not recursive.
  std::function<void(const std::string&, const std::string&)> published;
  // Receives the token without its "Bearer " prefix. Unlike the other two callbacks it runs
  // without the lock.
  std::function<bool(const std::string&)> is_staff;
  std::function<void(Json&)> alter_prepared;
  bool digests_shown = true;
  int next_image = 0;
  // Number for the next server sent without an id: the first becomes "srv-100".
  int next_server = 100;

  // Everything below runs with the lock held.
  Json view_json() const;
  Json dependency_issues() const;
  Json versioning() const;
  Json mod_view(const DemoMod& mod) const;
  Json update_report() const;
  Json mods_for(int audience) const;
  Json configs_json() const;
  std::string payload_for(int audience, const std::string& channel, const std::string& version) const;
  void reread_key();
  // An edit puts both channels behind the draft. Servers, the resource pack and images are not
  // part of the modpack document, so their routes do not call this.
  void draft_changed() { data.unpublished = {true, true}; }
  DemoMod* find_mod(const std::string& id);
  std::string new_image_id(const std::string& extension);
  Json image_json(const DemoImage& image) const {
    return Json{{"id", image.id}, {"url", "/images/" + image.id}, {"bytes", image.bytes.size()}};
  }

  // The exception to the rule above: entered without the lock, which it takes itself. Calling it
  // with the lock held would deadlock.
  FakeResponse handle(const FakeRequest& request);
  FakeResponse route_admin(const FakeRequest& request, const std::vector<std::string>& path);
  FakeResponse set_mod(const FakeRequest& request, const std::string& id, const std::string& what);
  FakeResponse add_mod(const FakeRequest& request);
  FakeResponse apply_updates(const FakeRequest& request);
  FakeResponse save_configs(const FakeRequest& request);
  FakeResponse remove_config(const FakeRequest& request);
  FakeResponse prepare(const FakeRequest& request);
  FakeResponse publish(const FakeRequest& request);
  FakeResponse update_servers(const FakeRequest& request);
  FakeResponse update_resourcepack(const FakeRequest& request);
  FakeResponse upload_image(const FakeRequest& request, bool welcome);
  bool signature_valid(const Json& signature, const std::string& payload) const;
};

// The pointer leads into the vector, so it is good only until a mod is added or erased.
DemoMod* FakeAdmin::State::find_mod(const std::string& id) {
  auto it = std::ranges::find(data.mods, id, &DemoMod::id);
  return it == data.mods.end() ? nullptr : &*it;
}

Json FakeAdmin::State::mod_view(const DemoMod& mod) const {
  // Three answers: null when the mod names no Minecraft version, otherwise true or false depending
  // on whether the draft's version is in its list.
  Json compatible = nullptr;
  if (!mod.minecraft.empty()) compatible = std::ranges::find(mod.minecraft_ok, data.minecraft_version) != mod.minecraft_ok.end();
  Json view{{"id", mod.id},
            {"name", mod.name},
            {"version", mod.version},
            {"file", mod.file},
            {"size", mod.bytes.size()},
            {"sha256", hex_encode(sha256(mod.bytes))},
            {"audience", mod.audience},
            {"compatible", compatible},
            {"minecraft", mod.minecraft},
            {"updateChannel", mod.update_channel.empty() ? Json(nullptr) : Json(mod.update_channel)},
            {"provides", mod.provides}};
  // The field disappears altogether instead of turning null. The documents built by payload_for
  // keep their digests.
  if (!digests_shown) view.erase("sha256");
  return view;
}

// Missing dependencies, dependencies in a narrower audience, and versions below the range.
Json FakeAdmin::State::dependency_issues() const {
  Json issues = Json::array();
  for (const auto& mod : data.mods) {
    for (const auto& dependency : mod.depends) {
      // A dependency is met by a mod's own id or by something it provides, and the first match in
      // draft order is the one judged below.
      auto found = std::ranges::find_if(data.mods, [&](const DemoMod& m) {
        return m.id == dependency.id || std::ranges::find(m.provides, dependency.id) != m.provides.end();
      });
      Json issue{{"mod", mod.name}, {"dependency", dependency.id}, {"kind", ""}, {"found", nullptr},
                 {"range", dependency.range}};
      // The order decides which single problem is reported: absence first, then audience, then
      // version. A mod for "all" (rank 0) that needs one reserved to "staff" (rank 1) gets
      // "audience", since some players would have the first without the second.
      if (found == data.mods.end()) issue["kind"] = "missing";
      else if (audience_rank(found->audience) > audience_rank(mod.audience)) issue["kind"] = "audience";
      else if (!dependency.minimum.empty() && !version_at_least(found->version, dependency.minimum)) {
        issue["kind"] = "version";
        issue["found"] = found->version;
      } else continue;
      issues.push_back(std::move(issue));
    }
  }
  return issues;
}

// With release 1.4.2 and two betas since, "minor" offers 1.5.0-beta.3 and 1.5.0. Before a first
// release the base is 0.0.0, so "minor" offers 0.1.0. prepare() picks its version from these same
// options, so what was shown and what gets published agree.
Json FakeAdmin::State::versioning() const {
  std::string release = data.release ? data.release->version : "0.0.0";
  Json options = Json::object();
  for (const char* bump : {"patch", "minor", "major"}) {
    std::string next = bumped(release, bump);
    options[bump] = Json{{"beta", next + "-beta." + std::to_string(data.beta_counter + 1)}, {"release", next}};
  }
  return Json{{"defaultBeta", true}, {"defaultBump", "minor"}, {"hasRelease", data.release.has_value()}, {"options", options}};
}

Json FakeAdmin::State::configs_json() const {
  Json configs = Json::array();
  for (const auto& [path, content] : data.configs) configs.push_back(Json{{"path", path}, {"content", content}});
  return configs;
}

// The answer to reading the draft and to most edits of it, so a client can refresh its whole page
// from the reply to a change.
Json FakeAdmin::State::view_json() const {
  Json mods = Json::array();
  for (const auto& mod : data.mods) mods.push_back(mod_view(mod));
  // A channel that has never been published shows as null.
  auto published = [](const std::optional<DemoPublication>& p) -> Json {
    if (!p) return nullptr;
    return Json{{"version", p->version}, {"minecraftVersion", p->minecraft_version},
                {"fabricLoaderVersion", p->fabric_loader_version}, {"mods", p->mods}};
  };
  return Json{{"draft", {{"minecraftVersion", data.minecraft_version.empty() ? Json(nullptr) : Json(data.minecraft_version)},
                         {"fabricLoaderVersion", data.latest_fabric_loader},
                         {"mods", std::move(mods)}}},
              {"configs", configs_json()},
              {"dependencyIssues", dependency_issues()},
              {"release", published(data.release)},
              {"beta", published(data.beta)},
              {"unpublished", {{"beta", data.unpublished.first}, {"release", data.unpublished.second}}},
              {"versioning", versioning()}};
}

Json FakeAdmin::State::update_report() const {
  Json mods = Json::array();
  for (const auto& mod : data.mods) {
    Json entry{{"id", mod.id}, {"status", mod.update_status}};
    // Left out, not null, when no newer file is known.
    if (mod.latest) entry["latest"] = Json{{"version", mod.latest->version}, {"type", mod.latest->type},
                                           {"minecraft", mod.latest->minecraft}};
    mods.push_back(std::move(entry));
  }
  return Json{{"fabric", {{"minecraftVersion", data.minecraft_version},
                          {"latest", data.latest_fabric_loader},
                          {"published", data.release ? Json(data.release->fabric_loader_version) : Json(nullptr)}}},
              {"mods", std::move(mods)}};
}

// The modpack document a launcher of that audience installs.
std::string FakeAdmin::State::payload_for(int audience, const std::string& channel, const std::string& version) const {
  Json mods = Json::array();
  for (const auto& mod : data.mods) {
    // The audience is a rank: 1 keeps the mods for "all" and "staff" and drops those for "host",
    // while 2 keeps everything.
    if (audience_rank(mod.audience) > audience) continue;
    mods.push_back(Json{{"id", mod.id}, {"name", mod.name}, {"version", mod.version}, {"file", mod.file},
                        {"sha256", hex_encode(sha256(mod.bytes))}, {"size", mod.bytes.size()}});
  }
  Json configs = Json::array();
  for (const auto& [path, content] : data.configs) configs.push_back(Json{{"path", path}, {"content", content}, {"force", false}});
  // The revision is the one publish() will reach when it increments the counter. The dates are
  // fixed per channel, so the same draft always gives the same text.
  Json document{{"revision", data.revision + 1},
                {"version", version},
                {"publishedAt", channel == "beta" ? "2024-11-21T18:30:00Z" : "2024-11-22T20:00:00Z"},
                {"minecraftVersion", data.minecraft_version},
                {"fabricLoaderVersion", data.latest_fabric_loader},
                {"mods", std::move(mods)},
                {"configs", std::move(configs)}};
  // The signature covers this exact text, spacing included. It therefore travels as a string and
  // is never parsed and written again on the way.
  return document.dump(2);
}

bool FakeAdmin::State::signature_valid(const Json& signature, const std::string& payload) const {
  if (!public_key) return true;  // a service without a key checks nothing
  if (!signature.is_string()) return false;
  // A signature that is not base64 fails here as a refusal, before any verification.
  auto raw = base64_decode(signature.get<std::string>());
  return raw && ed25519_verify(*public_key, payload, *raw);
}

// Builds 24 hexadecimal digits, twelve fixed and twelve from the counter, then the extension.
// Digits are filled from the right: for 26, 26 % 16 puts "a" last, then 1 goes before it, so the
// id ends in "1a".
std::string FakeAdmin::State::new_image_id(const std::string& extension) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "6745f0c2a1b3" + std::string(12, '0');
  int n = next_image++;
  for (int i = 0; i < 12; ++i, n /= 16) id[23 - i] = kHex[n % 16];
  return id + extension;
}

// Checks come before the assignment, so a refused request leaves the draft as it was. A value of
// what other than "audience" is handled as the update channel.
FakeResponse FakeAdmin::State::set_mod(const FakeRequest& request, const std::string& id, const std::string& what) {
  auto body = request.json_object();
  if (!body) return refusal("Requête invalide.");
  DemoMod* mod = find_mod(id);
  if (mod == nullptr) return refusal("Mod inconnu : " + id + ".", 404);
  if (what == "audience") {
    std::string audience = text_of(*body, "audience");
    if (audience != "all" && audience != "staff" && audience != "host") return refusal("Destinataires inconnus : " + audience + ".");
    mod->audience = audience;
  } else {
    std::string channel = text_of(*body, "channel");
    if (channel != "any" && channel != "release") return refusal("Canal de mises à jour inconnu : " + channel + ".");
    mod->update_channel = channel;
  }
  draft_changed();
  return FakeResponse::json(view_json());
}

// The name the service gives an uploaded jar: its file name without the extension.
FakeResponse FakeAdmin::State::add_mod(const FakeRequest& request) {
  std::string file = request.param("filename").value_or("");
  if (!ends_with_ignoring_case(file, ".jar")) return refusal("Le fichier doit être un .jar.");
  // Only the first two bytes are looked at; the archive is never opened, which is why the mod gets
  // a placeholder version below.
  if (!request.body.starts_with("PK")) return refusal("Archive .jar illisible.");
  std::string audience = request.param("audience").value_or("all");
  if (audience != "all" && audience != "staff" && audience != "host") return refusal("Destinataires inconnus : " + audience + ".");
  // The extension check above guarantees the four characters removed here.
  std::string stem = file.substr(0, file.size() - 4);
  std::string id;
  // Letters and digits are lowercased and the rest become dashes: "My_Mod-1.2.jar" gives
  // "my-mod-1-2". Names that differ only in case or punctuation therefore collide and get the 409
  // below.
  for (char c : stem) id.push_back(std::isalnum((unsigned char)c) ? (char)std::tolower((unsigned char)c) : '-');
  if (find_mod(id) != nullptr) return refusal(file + " est déjà dans le modpack.", 409);
  // With the status "unknown", a request to apply all updates passes this mod over.
  data.mods.push_back(DemoMod{.id = id, .name = stem, .version = "inconnue", .file = file, .bytes = request.body,
                              .audience = audience, .update_status = "unknown"});
  draft_changed();
  return FakeResponse::json(view_json());
}

FakeResponse FakeAdmin::State::apply_updates(const FakeRequest& request) {
  std::vector<std::string> ids;
  // An empty body means every mod with an update waiting; otherwise the ids listed are taken.
  if (!request.body.empty()) {
    auto body = request.json_object();
    if (!body || !body->contains("ids") || !(*body)["ids"].is_array()) return refusal("Requête invalide.");
    // An entry that is not a string becomes an empty id instead of failing the whole request; the
    // loop below looks it up like the others.
    for (const auto& id : (*body)["ids"]) ids.push_back(id.is_string() ? id.get<std::string>() : "");
  } else {
    for (const auto& mod : data.mods)
      if (mod.update_status == "update") ids.push_back(mod.id);
  }
  Json updated = Json::array(), errors = Json::array();
  // Each id succeeds or fails by itself, so one error does not stop the rest. An id listed twice
  // is updated once, then reported as having no update, because its status has changed by then.
  for (const auto& id : ids) {
    DemoMod* mod = find_mod(id);
    if (mod == nullptr) {
      errors.push_back(id + " : mod inconnu.");
    } else if (mod->update_status != "update" || !mod->latest) {
      errors.push_back(mod->name + " : aucune mise à jour disponible.");
    } else {
      mod->version = mod->latest->version;
      mod->file = mod->latest->file;
      // New content made from the new file name, so the size and digest computed from it follow
      // the update.
      mod->bytes = "PK\x03\x04 " + mod->file;
      mod->update_status = "up-to-date";
      updated.push_back(mod->name);
    }
  }
  // If nothing was updated, the draft stays as published as it was.
  if (!updated.empty()) draft_changed();
  return FakeResponse::json(Json{{"view", view_json()}, {"updated", updated}, {"errors", errors}});
}

FakeResponse FakeAdmin::State::save_configs(const FakeRequest& request) {
  auto body = request.json_object();
  if (!body || !body->contains("files") || !(*body)["files"].is_array()) return refusal("Requête invalide.");
  bool replace = body->value("replace", false);
  // With replace, the set starts empty and files not sent disappear; without it, the files sent
  // are merged over the existing ones.
  std::map<std::string, std::string> kept = replace ? std::map<std::string, std::string>{} : data.configs;
  Json errors = Json::array();
  for (const auto& file : (*body)["files"]) {
    std::string path = text_of(file, "path");
    // Paths must stay relative to the game folder. The test for ".." is on the text, so a name
    // such as "a..b" is refused too. A refused file is reported and the others are still saved.
    if (path.empty() || path.starts_with('/') || path.find("..") != std::string::npos || path.find('\\') != std::string::npos) {
      errors.push_back(path + " : chemin refusé.");
      continue;
    }
    kept[path] = text_of(file, "content");
  }
  data.configs = std::move(kept);
  draft_changed();
  return FakeResponse::json(Json{{"view", view_json()}, {"errors", errors}});
}

FakeResponse FakeAdmin::State::remove_config(const FakeRequest& request) {
  std::string path = request.param("path").value_or("");
  if (data.configs.erase(path) == 0) return refusal("Fichier de configuration inconnu : " + path + ".", 404);
  draft_changed();
  return FakeResponse::json(view_json());
}

// Runs at each prepare and publish, so a key file written after the service started is taken into
// account. Only the first word of the file is read; a missing or blank file falls back to the
// configured key.
void FakeAdmin::State::reread_key() {
  if (!key_file) return;
  std::ifstream in(*key_file);
  std::string text;
  in >> text;
  public_key = configured_key;
  if (!text.empty()) public_key = base64_decode(text);
}

FakeResponse FakeAdmin::State::prepare(const FakeRequest& request) {
  reread_key();
  auto body = request.json_object();
  if (!body) return refusal("Requête invalide.");
  std::string channel = text_of(*body, "channel"), bump = text_of(*body, "bump");
  if (channel != "release" && channel != "beta") return refusal("Canal inconnu : " + channel + ".");
  if (bump != "patch" && bump != "minor" && bump != "major") return refusal("Type de changement inconnu : " + bump + ".");
  if (data.minecraft_version.empty()) return refusal("Choisissez une version de Minecraft.", 409);
  // Copied out, because versioning() returns a temporary.
  const Json options = versioning()["options"][bump];
  std::string version = options[channel].get<std::string>();
  // The main payload is the one for ordinary players; the two variants add the mods reserved to
  // staff and to hosts.
  Json answer{{"payload", payload_for(0, channel, version)},
              {"signatureRequired", public_key.has_value()},
              {"variants", {{"host", payload_for(2, channel, version)}, {"staff", payload_for(1, channel, version)}}},
              {"version", version}};
  // Applied before the answer is remembered, so publish() compares against the altered texts and
  // not those first built.
  if (alter_prepared) alter_prepared(answer);
  // One preparation per channel: a new one replaces the last, and a differing payload from before
  // is then refused with 409.
  prepared[channel] = answer;
  return FakeResponse::json(answer);
}

// Publishes only what was prepared, with every signature checked against the service's key.
FakeResponse FakeAdmin::State::publish(const FakeRequest& request) {
  reread_key();
  auto body = request.json_object();
  // Indexing a mutable object with a missing key inserts null, so an absent field fails the type
  // checks here just like one of the wrong type.
  if (!body || !(*body)["payload"].is_string() || !(*body)["variants"].is_object()) return refusal("Requête invalide.");
  std::string payload = (*body)["payload"].get<std::string>();
  // The request is matched by its payload text, and the channel follows from the match. Changing a
  // single character makes it unknown.
  auto channel = std::ranges::find_if(prepared, [&](const auto& p) { return p.second["payload"] == payload; });
  if (channel == prepared.end()) return refusal("Cette publication n'a pas été préparée : recommencez.", 409);
  if (public_key && (*body)["signature"].is_null()) return refusal("Le serveur exige un modpack signé.");
  if (!signature_valid((*body)["signature"], payload))
    return refusal("Signature refusée : elle ne correspond pas à la clé publique du serveur.");
  // Walks the variants that were prepared, not those received: a missing one is refused and an
  // extra one is ignored. Each is signed separately because its text differs from the main
  // payload.
  for (const auto& [name, variant] : channel->second["variants"].items()) {
    const Json& sent = (*body)["variants"].value(name, Json());
    if (!sent.is_object() || sent.value("payload", Json()) != variant)
      return refusal("Variante " + name + " absente ou modifiée.");
    if (public_key && !signature_valid(sent.value("signature", Json()), variant.get<std::string>()))
      return refusal("Signature refusée pour la variante " + name + ".");
  }

  // Copied because the entry they come from is erased further down, while the name is still needed
  // afterwards.
  const std::string name = channel->first;
  const std::string version = channel->second["version"].get<std::string>();
  // The envelope carries the main payload as a string beside its signature, so a reader can verify
  // the very text that was signed.
  envelopes[name] = write_json_compact(Json{{"payload", payload}, {"signature", (*body)["signature"]}});
  DemoPublication publication{version, data.minecraft_version, data.latest_fabric_loader, Json::array()};
  for (const auto& mod : data.mods)
    publication.mods.push_back(Json{{"id", mod.id}, {"name", mod.name}, {"version", mod.version},
                                    {"sha256", hex_encode(sha256(mod.bytes))}, {"audience", mod.audience}});
  (name == "beta" ? data.beta : data.release) = publication;
  // A beta raises the counter and leaves the release marked as behind: after 1.5.0-beta.3 the next
  // one ends in beta.4. A release restarts the count and brings both channels up to date.
  if (name == "beta") {
    ++data.beta_counter;
    data.unpublished.first = false;
  } else {
    data.beta_counter = 0;
    data.unpublished = {false, false};
  }
  ++data.revision;
  // Newest first.
  data.history.insert(data.history.begin(),
                      Json{{"version", version}, {"channel", name}, {"minecraftVersion", data.minecraft_version},
                           {"fabricLoaderVersion", data.latest_fabric_loader}, {"modCount", data.mods.size()},
                           {"publishedAt", name == "beta" ? "2024-11-21T18:30:00Z" : "2024-11-22T20:00:00Z"}});
  prepared.erase(channel);
  // Called last, when the envelope, history and counters already reflect the publication.
  if (published) published(name, envelopes[name]);
  return FakeResponse::json(view_json());
}

FakeResponse FakeAdmin::State::update_servers(const FakeRequest& request) {
  auto body = request.json_object();
  if (!body || !(*body)["servers"].is_array()) return refusal("Requête invalide.");
  Json servers = Json::array();
  // Taken by value, since a missing id is filled in on the copy.
  for (auto server : (*body)["servers"]) {
    if (!server.is_object() || text_of(server, "name").empty() || text_of(server, "address").empty())
      return refusal("Chaque serveur a besoin d'un nom et d'une adresse.");
    if (!server["id"].is_string()) server["id"] = "srv-" + std::to_string(next_server++);
    // Rebuilt from known fields, so anything else the client sent is dropped.
    servers.push_back(Json{{"id", server["id"]}, {"name", server["name"]}, {"address", server["address"]},
                           {"restricted", server.value("restricted", false)},
                           {"requiresLauncher", server.value("requiresLauncher", false)}});
  }
  // The list is replaced as a whole, and only once every entry has passed. A refusal partway
  // leaves the former list in place, though ids already handed out are not reused.
  data.servers = servers;
  return FakeResponse::json(Json{{"servers", servers}});
}

FakeResponse FakeAdmin::State::update_resourcepack(const FakeRequest& request) {
  auto body = request.json_object();
  if (!body) return refusal("Requête invalide.");
  std::string mode = text_of(*body, "mode");
  if (mode != "auto" && mode != "manual") return refusal("Mode inconnu : " + mode + ".");
  // A missing address counts as null, which is accepted.
  Json url = body->value("url", Json());
  if (!url.is_null() && !url.is_string()) return refusal("Adresse invalide.");
  // Manual mode keeps the address sent, null included. Automatic mode ignores it and uses the
  // plugin's own.
  if (mode == "manual") data.resourcepack = Json{{"mode", mode}, {"url", url}};
  else data.resourcepack = Json{{"mode", mode}, {"url", data.plugin_pack_url}};
  return FakeResponse::json(data.resourcepack);
}

FakeResponse FakeAdmin::State::upload_image(const FakeRequest& request, bool welcome) {
  std::string extension, content_type;
  // 1'048'576 bytes is 1024 × 1024; an image of exactly that size passes. An empty body gets the
  // same 413.
  if (request.body.empty() || request.body.size() > 1'048'576) return refusal("Image trop lourde.", 413);
  if (!image_kind(request.body, extension, content_type)) return refusal("Format d'image non pris en charge (PNG ou JPEG).");
  if (!welcome && data.login_images.size() >= kMaxLoginImages) return refusal("5 images au maximum : retirez-en une.", 409);
  DemoImage image{new_image_id(extension), request.body, content_type};
  // Built before the image is moved into the state, after which its id and bytes could no longer
  // be read.
  Json answer = image_json(image);
  if (welcome) data.welcome_image = std::move(image);
  else data.login_images.push_back(std::move(image));
  return FakeResponse::json(Json{{"image", answer}});
}

FakeResponse FakeAdmin::State::route_admin(const FakeRequest& request, const std::vector<std::string>& path) {
  const std::string& m = request.method;
  const std::string p = request.path;
  if (p == "/admin/modpack" && m == "GET") return FakeResponse::json(view_json());
  if (p == "/admin/modpack/updates" && m == "GET") return FakeResponse::json(update_report());
  if (p == "/admin/modpack/updates/apply" && m == "POST") return apply_updates(request);
  if (p == "/admin/modpack/mods" && m == "POST") return add_mod(request);
  // The segments only decide the shape of the route: "/admin/modpack/mods/x/audience" has five.
  // The id itself comes from the router's capture.
  if (path.size() >= 4 && path[1] == "modpack" && path[2] == "mods") {
    const std::string& id = request.captures.at("id");
    if (path.size() == 4 && m == "DELETE") {
      auto it = std::ranges::find(data.mods, id, &DemoMod::id);
      if (it == data.mods.end()) return refusal("Mod inconnu : " + id + ".", 404);
      data.mods.erase(it);
      draft_changed();
      return FakeResponse::json(view_json());
    }
    if (path.size() == 5 && m == "PUT" && path[4] == "audience") return set_mod(request, id, "audience");
    if (path.size() == 5 && m == "PUT" && path[4] == "update-channel") return set_mod(request, id, "channel");
  }
  if (p == "/admin/minecraft-versions" && m == "GET") {
    bool snapshots = request.param("snapshots") == "1";
    Json versions = Json::array();
    // Without snapshots=1 only the entries of type "release" are listed.
    for (const auto& v : data.minecraft_versions)
      if (snapshots || v["type"] == "release") versions.push_back(v);
    return FakeResponse::json(Json{{"versions", versions}});
  }
  if (p == "/admin/modpack/settings" && m == "PUT") {
    auto body = request.json_object();
    if (!body) return refusal("Requête invalide.");
    // A missing or non-text version leaves the current one, but the draft is still marked as
    // changed.
    if (body->contains("minecraftVersion") && (*body)["minecraftVersion"].is_string())
      data.minecraft_version = (*body)["minecraftVersion"].get<std::string>();
    draft_changed();
    return FakeResponse::json(view_json());
  }
  if (p == "/admin/modpack/configs/batch" && m == "POST") return save_configs(request);
  if (p == "/admin/modpack/configs" && m == "DELETE") return remove_config(request);
  if (p == "/admin/modpack/publish/prepare" && m == "POST") return prepare(request);
  if (p == "/admin/modpack/publish" && m == "POST") return publish(request);
  if (p == "/admin/modpack/history" && m == "GET") return FakeResponse::json(Json{{"entries", data.history}});
  if (p == "/admin/servers" && m == "GET") return FakeResponse::json(Json{{"servers", data.servers}});
  if (p == "/admin/servers" && m == "PUT") return update_servers(request);
  if (p == "/admin/resourcepack" && m == "GET") return FakeResponse::json(data.resourcepack);
  if (p == "/admin/resourcepack" && m == "PUT") return update_resourcepack(request);
  if (p == "/admin/launcher" && m == "GET") return FakeResponse::json(Json{{"entries", data.launcher_history}});
  if (p == "/admin/devices/signing-key" && m == "GET") return FakeResponse::json(Json{{"publicKey", data.device_key}});
  // Also reached when the path is known but the method is not.
  return refusal("Route inconnue : " + m + " " + p + ".", 404);
}

// Staff routes need a bearer token; the demo's staff account is whoever signed in.
FakeResponse FakeAdmin::State::handle(const FakeRequest& request) {
  auto authorization = request.header("Authorization").value_or("");
  // The prefix is seven characters long, so a header of exactly that size carries no token. No
  // usable token gives 401; a token the staff check rejects gives 403 below.
  if (!authorization.starts_with("Bearer ") || authorization.size() == 7) return refusal("Connexion requise.", 401);
  std::function<bool(const std::string&)> staff_check;
  {
    std::lock_guard guard(lock);
    // Copied under the lock and called after it is released, so the check may itself use
    // FakeAdmin. With no check installed, any non-empty token is accepted.
    staff_check = is_staff;
  }
  if (staff_check && !staff_check(authorization.substr(7))) return refusal("Accès réservé au staff.", 403);
  std::vector<std::string> path;
  // Starts after the leading slash: "/admin/servers" gives "admin" and "servers". A trailing slash
  // adds an empty last part, which changes the count the routes compare.
  for (std::size_t start = 1; start <= request.path.size();) {
    auto slash = request.path.find('/', start);
    if (slash == std::string::npos) slash = request.path.size();
    path.push_back(request.path.substr(start, slash - start));
    start = slash + 1;
  }
  // Held until the response is built, as the methods called from here expect.
  std::lock_guard guard(lock);
  if (!path.empty() && path[0] == "admin") return route_admin(request, path);
  const std::string& m = request.method;
  if (request.path == "/welcome-image" && m == "POST") return upload_image(request, true);
  if (request.path == "/welcome-image" && m == "DELETE") {
    data.welcome_image.reset();
    return FakeResponse::json(Json{{"image", nullptr}});
  }
  if (request.path == "/login-images" && m == "POST") return upload_image(request, false);
  if (path.size() == 2 && path[0] == "login-images" && m == "DELETE") {
    const std::string& id = request.captures.at("id");
    auto it = std::ranges::find(data.login_images, id, &DemoImage::id);
    if (it == data.login_images.end()) return refusal("Image inconnue.", 404);
    data.login_images.erase(it);
    Json images = Json::array();
    for (const auto& image : data.login_images) images.push_back(image_json(image));
    return FakeResponse::json(Json{{"images", images}});
  }
  return refusal("Route inconnue.", 404);
}

FakeAdmin::FakeAdmin(FakeWorld& world) : state_(std::make_shared<State>()) {
  // The handlers capture this copy of the shared pointer and not the FakeAdmin itself.
  auto state = state_;
  auto staff = [state](const FakeRequest& request) { return state->handle(request); };
  for (const char* pattern : {"/admin/modpack", "/admin/modpack/updates", "/admin/modpack/updates/apply",
                              "/admin/modpack/mods", "/admin/modpack/mods/{id}", "/admin/modpack/mods/{id}/audience",
                              "/admin/modpack/mods/{id}/update-channel", "/admin/minecraft-versions",
                              "/admin/modpack/settings", "/admin/modpack/configs/batch", "/admin/modpack/configs",
                              "/admin/modpack/publish/prepare", "/admin/modpack/publish", "/admin/modpack/history",
                              "/admin/servers", "/admin/resourcepack", "/admin/launcher", "/admin/devices/signing-key",
                              "/welcome-image", "/login-images", "/login-images/{id}"})
    world.route("*", pattern, staff);

  // The readers' side of the images (no token) and the pictures themselves.
  world.route("GET", "/login-images", [state](const FakeRequest&) {
    // This handler and the two after it bypass handle(), so they take the lock themselves.
    std::lock_guard guard(state->lock);
    Json images = Json::array();
    for (const auto& image : state->data.login_images) images.push_back(state->image_json(image));
    return FakeResponse::json(Json{{"images", images}});
  });
  world.route("GET", "/welcome-image", [state](const FakeRequest&) {
    std::lock_guard guard(state->lock);
    if (!state->data.welcome_image) return FakeResponse::json(Json{{"image", nullptr}});
    return FakeResponse::json(Json{{"image", state->image_json(*state->data.welcome_image)}});
  });
  world.route("GET", "/images/{id}", [state](const FakeRequest& request) {
    std::lock_guard guard(state->lock);
    const std::string& id = request.captures.at("id");
    // Pointers into the state, usable because the lock is held until the response is made. Login
    // and welcome images draw their ids from the same counter, so one search covers both.
    std::vector<const DemoImage*> all;
    for (const auto& image : state->data.login_images) all.push_back(&image);
    if (state->data.welcome_image) all.push_back(&*state->data.welcome_image);
    for (const auto* image : all)
      if (image->id == id) return FakeResponse::text(image->bytes, 200, image->content_type);
    return refusal("Image inconnue.", 404);
  });
}

void FakeAdmin::set_signing_public_key(std::optional<std::string> base64) {
  std::lock_guard guard(state_->lock);
  // Passing no key clears the former one, after which the service stops asking for signatures
  // unless a key file supplies one.
  state_->public_key.reset();
  if (base64) state_->public_key = base64_decode(*base64);
  state_->configured_key = state_->public_key;
}

// Takes effect at the next prepare or publish, which read the file again.
void FakeAdmin::read_signing_public_key_from(std::filesystem::path file) {
  std::lock_guard guard(state_->lock);
  state_->key_file = std::move(file);
}

// Returns a copy, so the caller can keep it while later publications replace the stored one.
std::optional<std::string> FakeAdmin::published_envelope(const std::string& channel) const {
  std::lock_guard guard(state_->lock);
  auto it = state_->envelopes.find(channel);
  if (it == state_->envelopes.end()) return std::nullopt;
  return it->second;
}

void FakeAdmin::set_staff_check(std::function<bool(const std::string&)> is_staff) {
  std::lock_guard guard(state_->lock);
  state_->is_staff = std::move(is_staff);
}

void FakeAdmin::show_digests(bool shown) {
  std::lock_guard guard(state_->lock);
  state_->digests_shown = shown;
}

// Affects later preparations only; answers already remembered keep their text.
void FakeAdmin::alter_prepared(std::function<void(Json& answer)> change) {
  std::lock_guard guard(state_->lock);
  state_->alter_prepared = std::move(change);
}

void FakeAdmin::on_published(std::function<void(const std::string&, const std::string&)> sink) {
  std::lock_guard guard(state_->lock);
  state_->published = std::move(sink);
}

// The same document as the GET on the modpack route, without a request or a token.
Json FakeAdmin::view() const {
  std::lock_guard guard(state_->lock);
  return state_->view_json();
}

}  // namespace orvelle::testkit
