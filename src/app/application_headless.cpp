// Without the desktop shell the launcher has nothing to show: it stops once its
// configuration is known to be valid.
#include "app/startup.hpp"

namespace orvelle {

int run_application(AuthConfig, int, char**) { return 0; }

}  // namespace orvelle
