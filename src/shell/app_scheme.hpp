#pragma once
#include <webkit2/webkit2.h>

namespace orvelle::shell {

// Serves the embedded interface files on the app scheme with their content types; anything
// else answers 404.
void register_app_scheme(WebKitWebContext* context);

}  // namespace orvelle::shell
