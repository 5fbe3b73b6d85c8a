// The community API's staff routes in the fake world: the modpack draft and its mods,
// updates, configuration files and publication, the servers, the resource pack, the
// images, the histories and the device-certificate key. It keeps state like the real
// service, starting from a French demo community, so the administration screens have real
// data, and hands what it publishes to the modpack route.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/fake_world.hpp"

namespace orvelle::testkit {

class FakeAdmin {
 public:
  // Adds the routes to the world; the state is shared with them.
  explicit FakeAdmin(FakeWorld& world);

  // The public key (standard Base64 of 32 bytes) the service holds: publication then
  // requires signatures that it verifies with it. None: signatures are optional and not
  // checked (a service that was never given a key).
  void set_signing_public_key(std::optional<std::string> base64);

  // Reads the key afresh from this file at each publication, as a service whose
  // configuration (its MANIFEST_PUBLIC_KEY) staff edit; while the file is missing or empty
  // the key given above holds.
  void read_signing_public_key_from(std::filesystem::path file);

  // The last envelope published on a channel ("release" or "beta"), none before.
  std::optional<std::string> published_envelope(const std::string& channel) const;
  // Called with the channel and the envelope after each publication: the modpack route
  // (FakeModpack::set_body) serves it from then on.
  void on_published(std::function<void(const std::string& channel, const std::string& envelope)> sink);

  // A service that lies: each prepare answer goes through `change` before it is kept and sent.
  void alter_prepared(std::function<void(Json& answer)> change);

  // A service whose view names no mod digest (the view's own fields only): the launcher then
  // compares the rest.
  void show_digests(bool shown);

  // Who counts as staff, from the request's bearer token; none: every signed-in caller
  // (the service then answers 403 {"error"} to the others on the staff routes).
  void set_staff_check(std::function<bool(const std::string& access_token)> is_staff);

  // The current administration view, as GET /admin/modpack answers it.
  Json view() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvelle::testkit
