// The community API's staff routes in the fake world: the modpack draft and its mods,
// updates, configuration files and publication, the servers, the resource pack, the
// images, the histories and the device-certificate key. It keeps state like the real
// service, starting from a French demo community, so the administration screens have real
// data, and it serves what was published at GET /modpack.
#pragma once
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

  // The envelope GET /modpack serves for that channel ("release" or "beta"), none before
  // the first publication of the channel.
  std::optional<std::string> published_envelope(const std::string& channel) const;
  // Serves this text at GET /modpack for the channel, as if it had been published (tests
  // bend it, e.g. flip a byte of the payload).
  void serve_envelope(const std::string& channel, std::string envelope);
  // What GET /modpack answers for a channel with no publication yet (another fake's pack);
  // none: 404 as the real service does.
  void set_unpublished_modpack(RouteHandler handler);

  // The current administration view, as GET /admin/modpack answers it.
  Json view() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvelle::testkit
