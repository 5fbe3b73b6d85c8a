/*
 * Answers the server list, device registration and certificate routes from one mutex-guarded state
 * that the handlers and the test's accessors share. A registration is stored first, and a
 * certificate can then be issued for its key id; an unknown id gets a 404. Certificates are signed
 * with a key generated for this instance and recorded as they are issued. Accessors return copies,
 * so a test can inspect them while requests go on arriving.
 */
#include "kit/fake_game_services.hpp"

#include <chrono>
#include <mutex>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_record.hpp"

namespace orvelle::testkit {

// Owned jointly by the FakeGameServices object and the route handlers, so a request that arrives
// after the object is destroyed still finds valid state.
struct FakeGameServices::State {
  mutable std::mutex lock;
  std::string servers_body = demo_servers_body().dump();
  std::vector<FakeDevice> registrations;
  std::vector<std::string> certificates;
  Ed25519KeyPair signing_key = ed25519_generate();
};

namespace {

// In seconds, like the "exp" field it is added to.
constexpr std::int64_t kCertificateLifetime = 24 * 3600;

FakeResponse unauthorized() { return FakeResponse::json(Json{{"error", "Non authentifié."}}, 401); }

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

Json demo_servers_body() {
  return Json{{"servers",
               Json::array({Json{{"id", "principal"}, {"name", "Île des Épreuves"}, {"address", "jeu.orvelle.example"}},
                            Json{{"id", "entrainement"},
                                 {"name", "Salle d'entraînement"},
                                 {"address", "entrainement.orvelle.example:25566"},
                                 {"restricted", false}}})}};
}

FakeGameServices::FakeGameServices(FakeWorld& world) : state_(std::make_shared<State>()) {
  // A local copy for the lambdas to capture: capturing the member would capture this and tie the
  // routes to the object's lifetime.
  auto state = state_;
  world.route("GET", "/servers", [state](const FakeRequest& request) {
    if (!request.has_bearer()) return unauthorized();
    std::lock_guard lock(state->lock);
    return FakeResponse::text(state->servers_body, 200, "application/json");
  });
  world.route("POST", "/devices", [state](const FakeRequest& request) {
    if (!request.has_bearer()) return unauthorized();
    auto body = parse_json_strict(request.body);
    if (!body || !body->is_object()) return FakeResponse::json(Json{{"error", "Requête invalide."}}, 400);
    auto key_id = required<std::string>(*body, "keyId");
    auto name = required<std::string>(*body, "name");
    auto public_key = required<std::string>(*body, "publicKey");
    // All three fields are needed; a request missing one is answered with 400 before the lock is
    // taken and leaves no registration.
    if (!key_id || !name || !public_key) return FakeResponse::json(Json{{"error", "Requête invalide."}}, 400);
    std::lock_guard lock(state->lock);
    state->registrations.push_back(FakeDevice{*key_id, *name, *public_key});
    return FakeResponse::json(Json{{"ok", true}}, 201);
  });
  world.route("POST", "/devices/{keyId}/cert", [state](const FakeRequest& request) {
    if (!request.has_bearer()) return unauthorized();
    std::lock_guard lock(state->lock);
    const std::string& key_id = request.captures.at("keyId");
    const FakeDevice* device = nullptr;
    // The loop runs to the end without stopping, so the latest registration of a key id wins:
    // after two registrations of "k1", the certificate carries the second public key. The pointer
    // into the vector stays valid because the lock is held until the answer is built.
    for (const auto& registered : state->registrations)
      if (registered.key_id == key_id) device = &registered;
    if (device == nullptr) return FakeResponse::json(Json{{"error", "Appareil inconnu."}}, 404);
    // Issued at second 1800000000, a certificate expires at 1800086400.
    std::int64_t expiry = now_seconds() + kCertificateLifetime;
    std::string payload = Json{{"keyId", key_id}, {"publicKey", device->public_key}, {"exp", expiry}}.dump();
    // The signature covers the raw JSON text, not its Base64url form, so a verifier decodes the
    // part before the dot and checks those exact bytes. The same payload string is used for
    // signing and encoding.
    auto signature = ed25519_sign(state->signing_key.private_key, payload);
    std::string cert = base64url_encode(payload) + "." + base64url_encode(signature.value_or(""));
    state->certificates.push_back(cert);
    return FakeResponse::json(Json{{"cert", cert}, {"exp", expiry}});
  });
}

void FakeGameServices::set_servers_body(std::string body) {
  std::lock_guard lock(state_->lock);
  state_->servers_body = std::move(body);
}

std::vector<FakeDevice> FakeGameServices::registrations() const {
  std::lock_guard lock(state_->lock);
  return state_->registrations;
}

std::vector<std::string> FakeGameServices::issued_certificates() const {
  std::lock_guard lock(state_->lock);
  return state_->certificates;
}

}  // namespace orvelle::testkit
