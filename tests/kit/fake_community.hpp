// The community web API's routes in the fake world.
#pragma once
#include "kit/fake_world.hpp"

namespace orvelle::testkit {

// "/echo", any method: answers {"method", "path", "query", "headers", "body"} as it saw
// them (header names in lower case, repeated headers joined with ", ").
void add_community_routes(FakeWorld& world);

}  // namespace orvelle::testkit
