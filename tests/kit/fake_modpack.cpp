/*
 * Makes modpack documents, signs them and answers the modpack route for the release and beta
 * channels. The channel picks the document, then the current variant decides between a correctly
 * signed answer and one of several failures. Envelopes are signed at request time, so a changed
 * document needs no further step. Setters and the handler take the same lock, which lets a test
 * switch the answer between requests.
 */
#include "kit/fake_modpack.hpp"

#include <cstdlib>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_record.hpp"

namespace orvelle::testkit {
namespace {

Json mod(std::string id, std::string name, std::string version, std::string file) {
  // Computed before the file name is moved into the document. Hash and size describe this
  // placeholder content: "orvelle-jeu-3.2.1.jar" has 21 characters, so its size is 25.
  std::string bytes = "jar " + file;
  return Json{{"id", std::move(id)},
              {"name", std::move(name)},
              {"version", std::move(version)},
              {"file", std::move(file)},
              {"sha256", hex_encode(sha256(bytes))},
              {"size", bytes.size()}};
}

Json config(std::string path, std::string content, bool force) {
  return Json{{"path", std::move(path)}, {"content", std::move(content)}, {"force", force}};
}

}  // namespace

// 32 bytes, the length of an Ed25519 seed, and the same in each run, so the public key is stable
// too.
std::string demo_modpack_seed() { return std::string(32, '\x5a'); }

std::string signed_envelope_of_text(const std::string& payload, const std::string& seed) {
  // The signature is over the payload's exact text, which travels as a JSON string rather than a
  // nested object. A reader can thus verify the bytes as received, with no dependence on key order
  // or spacing.
  auto signature = ed25519_sign(seed, payload);
  return write_json_compact(Json{{"payload", payload}, {"signature", base64_encode(signature.value_or(""))}});
}

std::string signed_envelope(const Json& modpack, const std::string& seed) {
  return signed_envelope_of_text(write_json_compact(modpack), seed);
}

Json sample_release_modpack() {
  return Json{{"revision", 12},
              {"version", "2.4.0"},
              {"publishedAt", "2026-11-28T18:30:00Z"},
              {"minecraftVersion", "1.21.1"},
              {"fabricLoaderVersion", "0.16.9"},
              {"mods", Json::array({mod("fabric-api", "Fabric API", "0.107.0+1.21.1", "fabric-api-0.107.0+1.21.1.jar"),
                                    mod("sodium", "Sodium", "0.6.0", "sodium-fabric-0.6.0+mc1.21.1.jar"),
                                    mod("lithium", "Lithium", "0.14.3", "lithium-fabric-0.14.3+mc1.21.1.jar"),
                                    mod("orvelle-jeu", "Orvelle : le jeu", "3.2.1", "orvelle-jeu-3.2.1.jar")})},
              {"configs", Json::array({config("sodium-options.json", "{\n  \"quality\": {\"weather_quality\": \"FAST\"}\n}\n", false),
                                       config("orvelle/emissions.toml", "# Réglages de l'émission\nsaison = 4\nchat_equipe = true\n", true),
                                       config("lithium.properties", "mixin.ai.pathing=false\n", false)})}};
}

Json sample_beta_modpack() {
  // Derived from the release pack, so edits there carry over; here the revision goes from 12 to 13
  // and the mods from four to five.
  Json pack = sample_release_modpack();
  pack["revision"] = 13;
  pack["version"] = "2.5.0-beta.1";
  pack["publishedAt"] = "2026-12-10T09:15:00Z";
  pack["mods"].push_back(mod("iris", "Iris Shaders", "1.8.1", "iris-fabric-1.8.1+mc1.21.1.jar"));
  return pack;
}

FakeModpack::FakeModpack(FakeWorld& world, std::string seed)
    : world_(world),
      seed_(seed.empty() ? ed25519_generate().private_key : std::move(seed)),
      release_(sample_release_modpack()),
      beta_(sample_beta_modpack()) {
  // The handler captures this, so the object has to outlive the requests to the route.
  world_.route("GET", "/modpack", [this](const FakeRequest& request) { return answer(request); });
}

std::string FakeModpack::public_key_base64() const {
  return base64_encode(ed25519_public_from_private(seed_).value_or(""));
}

// The final 1 overwrites a value set earlier in the process. Call this before the launcher code
// reads the variable, or before starting a child that inherits it.
void FakeModpack::export_key() const { ::setenv("ORVELLE_TEST_MODPACK_PUBLIC_KEY", public_key_base64().c_str(), 1); }

void FakeModpack::set_release(Json modpack) {
  std::lock_guard guard(lock_);
  release_ = std::move(modpack);
  // Drops a fixed body from set_body, which would otherwise keep hiding the new document.
  release_body_.reset();
}

void FakeModpack::set_beta(Json modpack) {
  std::lock_guard guard(lock_);
  beta_ = std::move(modpack);
  beta_body_.reset();
}

// The body lasts until the same channel's document is set again, and is used only while the
// variant is signed_pack; the other variants answer without looking at it.
void FakeModpack::set_body(bool beta, std::string body) {
  std::lock_guard guard(lock_);
  (beta ? beta_body_ : release_body_) = std::move(body);
}

void FakeModpack::serve(ModpackVariant variant) {
  std::lock_guard guard(lock_);
  variant_ = variant;
}

FakeResponse FakeModpack::answer(const FakeRequest& request) {
  std::lock_guard guard(lock_);
  // A missing or unknown channel falls back to release.
  bool beta = request.param("channel") == "beta";
  const Json& pack = beta ? beta_ : release_;
  const auto& body = beta ? beta_body_ : release_body_;
  switch (variant_) {
    case ModpackVariant::not_found: return FakeResponse::json(Json{{"error", "Aucun modpack publié"}}, 404);
    case ModpackVariant::unavailable: return FakeResponse::text("Service Unavailable", 503);
    case ModpackVariant::cut: {
      FakeResponse cut;
      cut.cut_connection = true;
      return cut;
    }
    case ModpackVariant::unsigned_pack:
      return FakeResponse::json(Json{{"payload", write_json_compact(pack)}, {"signature", nullptr}});
    // Signs a copy with the next revision but sends the original: the payload says 12 while the
    // signature belongs to 13. The key and the signature's form are right, so only a check against
    // the payload can reject it.
    case ModpackVariant::bad_signature: {
      Json other = pack;
      other["revision"] = pack["revision"].get<std::uint32_t>() + 1;
      auto forged = ed25519_sign(seed_, write_json_compact(other)).value_or("");
      return FakeResponse::json(Json{{"payload", write_json_compact(pack)}, {"signature", base64_encode(forged)}});
    }
    // The name is changed on a copy, before signing, so the signature holds and the refusal has to
    // come from checking the entry itself. The stored pack stays as it was.
    case ModpackVariant::bad_entries: {
      Json bad = pack;
      bad["mods"][0]["file"] = "../../evil.jar";
      return FakeResponse::text(signed_envelope(bad, seed_), 200, "application/json");
    }
    case ModpackVariant::signed_pack: break;
  }
  if (body) return FakeResponse::text(*body, 200, "application/json");
  return FakeResponse::text(signed_envelope(pack, seed_), 200, "application/json");
}

}  // namespace orvelle::testkit
