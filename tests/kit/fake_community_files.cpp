/*
 * Serves mod files and a resource pack from memory. Tests register bytes, which are stored under
 * their SHA-256, and clients fetch them by that digest. The pack is announced by one route that
 * gives its base URL; an index with hash and size and the archive itself hang below that URL and
 * ask for no token. One mutex guards the files and the pack, as requests and test calls may
 * overlap.
 */
#include "kit/fake_community_files.hpp"

#include "core/crypto.hpp"
#include "core/encoding.hpp"

namespace orvelle::testkit {
namespace {

constexpr const char* kPackBase = "/packs";

FakeResponse unauthorised() { return FakeResponse::json(Json{{"error", "Jeton manquant ou invalide."}}, 401); }

}  // namespace

std::string FakeCommunityFiles::sample_resource_pack() {
  // A zip archive holding nothing: its end-of-directory record alone.
  std::string zip("PK\x05\x06", 4);
  // The record is 22 bytes long: the 4 of the signature and 18 zeros, which stand for no entries
  // and no comment.
  zip.append(18, '\0');
  return zip;
}

FakeCommunityFiles::FakeCommunityFiles(FakeWorld& world) : world_(world), pack_(sample_resource_pack()) {
  // The handlers capture this object itself, so it must live as long as the world can answer
  // requests.
  world_.route("GET", "/modpack/files/{sha256}", [this](const FakeRequest& request) {
    if (!request.has_bearer()) return unauthorised();
    std::lock_guard guard(lock_);
    auto it = files_.find(request.captures.at("sha256"));
    if (it == files_.end()) return FakeResponse::json(Json{{"error", "Fichier introuvable."}}, 404);
    FakeResponse answer;
    answer.content_type = "application/java-archive";
    answer.pieces.push_back(BodyPiece{it->second});
    return answer;
  });
  world_.route("GET", "/resourcepack", [this](const FakeRequest& request) {
    if (!request.has_bearer()) return unauthorised();
    std::lock_guard guard(lock_);
    if (!pack_offered_) return FakeResponse::json(Json{{"url", nullptr}});
    return FakeResponse::json(Json{{"url", world_.base_url() + kPackBase + "/"}});
  });
  // Hash and size are computed from the current pack at each request, so they follow a replaced
  // archive.
  world_.route("GET", std::string(kPackBase) + "/resourcepacks/orvelle.json", [this](const FakeRequest&) {
    std::lock_guard guard(lock_);
    return FakeResponse::json(Json{{"hash", hex_encode(sha1(pack_))}, {"size", pack_.size()}});
  });
  world_.route("GET", std::string(kPackBase) + "/resourcepacks/orvelle.zip", [this](const FakeRequest&) {
    std::lock_guard guard(lock_);
    return FakeResponse::text(pack_, 200, "application/zip");
  });
}

std::string FakeCommunityFiles::add_file(std::string bytes) {
  // The digest is taken before the bytes are moved away. Adding the same content twice leaves one
  // entry.
  std::string digest = hex_encode(sha256(bytes));
  std::lock_guard guard(lock_);
  files_[digest] = std::move(bytes);
  return digest;
}

// The file "a.jar" gets the content "jar a.jar", so a modpack entry must declare the digest of
// that text to be downloadable.
void FakeCommunityFiles::add_modpack_mods(const Json& modpack) {
  for (const auto& mod : modpack.at("mods")) add_file("jar " + mod.at("file").get<std::string>());
}

Json FakeCommunityFiles::mod_entry(const std::string& id, const std::string& file, const std::string& bytes) {
  return Json{{"id", id}, {"name", id}, {"version", "1.0.0"}, {"file", file}, {"sha256", hex_encode(sha256(bytes))},
              {"size", bytes.size()}};
}

// Without an archive the URL is announced as null, but the previous pack stays stored and its own
// routes still serve it.
void FakeCommunityFiles::set_resource_pack(std::optional<std::string> archive) {
  std::lock_guard guard(lock_);
  pack_offered_ = archive.has_value();
  if (archive) pack_ = std::move(*archive);
}

std::string FakeCommunityFiles::resource_pack_hash() const {
  std::lock_guard guard(lock_);
  return hex_encode(sha1(pack_));
}

}  // namespace orvelle::testkit
