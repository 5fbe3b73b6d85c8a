// The texts the shell hands to the page: the bridge injected before any module runs, each
// event as a call into it, and each command answer as the envelope the bridge unwraps.
#pragma once
#include <string>
#include <string_view>

#include "core/command_table.hpp"
#include "core/json.hpp"

namespace orvelle::shell {

inline constexpr std::string_view kMessageHandler = "orvelle";

struct BridgeScriptOptions {
  std::string token;    // secret of this run: only the injected script can call commands
  std::string version;  // the application version the page shows
  bool automation = false;  // also exposes window.orvelle = {invoke, listen}
  std::string avatar_url;   // the avatar service the page draws players' skins from
  std::string panel_url;    // the staff web panel the sidebar opens
};

std::string bridge_script(const BridgeScriptOptions& options);

// A script that delivers one event to the page's listeners.
std::string event_script(std::string_view event, const Json& payload);

// {"ok": value} or {"err": rejection}, as JSON text; never fails on invalid UTF-8.
std::string answer_envelope(const Answer& answer);

// JSON text that is always valid UTF-8 (invalid bytes become U+FFFD).
std::string json_text(const Json& value);

}  // namespace orvelle::shell
