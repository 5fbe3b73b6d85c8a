// The community API's signed modpack in the fake world: GET /modpack for the release
// channel and GET /modpack?channel=beta, each signed with a key of the world whose public
// half the launcher under test is given through ORVELLE_TEST_MODPACK_PUBLIC_KEY.
#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "kit/fake_world.hpp"

namespace orvelle::testkit {

// How the modpack route answers.
enum class ModpackVariant {
  signed_pack,    // the channel's pack, correctly signed
  not_found,      // 404: nothing published
  unavailable,    // 503
  cut,            // connection closed without an answer
  unsigned_pack,  // "signature": null
  bad_signature,  // a valid signature of other bytes
  bad_entries,    // correctly signed, but a mod file name the launcher must refuse
};

// A fixed key for the demo and the end-to-end runs (never a real one).
std::string demo_modpack_seed();

// {"payload": the compact JSON text, "signature": Base64 of its Ed25519 signature}.
std::string signed_envelope(const Json& modpack, const std::string& seed);
std::string signed_envelope_of_text(const std::string& payload, const std::string& seed);

// A realistic pack: Fabric API, Sodium, Lithium and the community's own mod, with a few
// configuration files. The beta pack is one revision ahead with one mod more.
Json sample_release_modpack();
Json sample_beta_modpack();

class FakeModpack {
 public:
  // A fresh key unless a seed is given.
  explicit FakeModpack(FakeWorld& world, std::string seed = {});

  const std::string& seed() const { return seed_; }
  std::string public_key_base64() const;
  // Sets ORVELLE_TEST_MODPACK_PUBLIC_KEY for the launcher under test.
  void export_key() const;

  void set_release(Json modpack);
  void set_beta(Json modpack);
  // The exact body answered for a channel (bypasses the signing).
  void set_body(bool beta, std::string body);
  void serve(ModpackVariant variant);

 private:
  FakeResponse answer(const FakeRequest& request);

  FakeWorld& world_;
  std::string seed_;
  ModpackVariant variant_ = ModpackVariant::signed_pack;
  Json release_;
  Json beta_;
  std::optional<std::string> release_body_;
  std::optional<std::string> beta_body_;
  std::mutex lock_;
};

}  // namespace orvelle::testkit
