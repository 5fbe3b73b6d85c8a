// The view's context menu offers what an application's would: the editing entries in text
// fields and over a selection, and none of a browser's (navigation, reload, downloads, new
// windows, the inspector).
#pragma once
#include <webkit2/webkit2.h>

namespace orvelle::shell {

void keep_context_menu_to_editing(WebKitWebView* view);

}  // namespace orvelle::shell
