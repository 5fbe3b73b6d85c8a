// The community API's game routes in the fake world: the server list (GET /servers) and
// the device registration and certificate (POST /devices, POST /devices/{keyId}/cert).
// Requests without a bearer token are refused like the real API does.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "kit/fake_world.hpp"

namespace orvelle::testkit {

struct FakeDevice {
  std::string key_id;
  std::string name;
  std::string public_key;  // Base64, as registered
};

// The community's servers, in French, as the demo shows them.
Json demo_servers_body();

class FakeGameServices {
 public:
  explicit FakeGameServices(FakeWorld& world);

  // The body /servers answers (the default is demo_servers_body()).
  void set_servers_body(std::string body);
  // Registrations received, in order (a key registered again appears again).
  std::vector<FakeDevice> registrations() const;
  // The certificates issued, in order.
  std::vector<std::string> issued_certificates() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvelle::testkit
