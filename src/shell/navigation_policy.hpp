#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace orvelle::shell {

// The view only ever shows the page's own origin: any other navigation (a link, a dropped
// file, a frame of another site) and every new window is refused, and every download is
// cancelled. Links open in the browser through open_external.
void keep_view_on_origin(WebKitWebView* view, const std::string& origin);

}  // namespace orvelle::shell
