// The ports a web view refuses to load from (the Fetch standard's "bad ports"): what the core
// fetches for the page reaches no further than the page itself could.
#pragma once

namespace orvelle {

bool is_blocked_port(long port);

}  // namespace orvelle
