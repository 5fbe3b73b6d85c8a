/*
 * Builds JavaScript and JSON as text. The bridge is a template filled in once per call; events are
 * calls to the function it defines, and answers are envelopes its invoke takes apart, so the three
 * must change together.
 */
#include "shell/page_scripts.hpp"

#include "core/json_record.hpp"

namespace orvelle::shell {
namespace {

// invoke resolves with "ok" and throws "err", or the whole envelope if it is no object. emit walks
// a copy of the listeners, so a handler may unsubscribe during delivery, and one that throws does
// not stop the others.
constexpr std::string_view kBridgeTemplate = R"JS((() => {
  'use strict';
  const TOKEN = @TOKEN@, VERSION = @VERSION@, AUTOMATION = @AUTOMATION@;
  const AVATAR_URL = @AVATAR@, PANEL_URL = @PANEL@;
  const channel = window.webkit.messageHandlers.orvelle;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();

  function invoke(name, args) {
    const message = { token: TOKEN, name: String(name), args: args === undefined ? {} : args };
    return post(message).then((text) => {
      const envelope = JSON.parse(text);
      if (envelope !== null && typeof envelope === 'object' && Object.hasOwn(envelope, 'ok')) return envelope.ok;
      throw envelope !== null && typeof envelope === 'object' ? envelope.err : envelope;
    });
  }

  function listen(event, handler) {
    let entries = listeners.get(event);
    if (!entries) listeners.set(event, (entries = new Set()));
    const entry = { handler };
    entries.add(entry);
    return () => { entries.delete(entry); };
  }

  function emit(event, payload) {
    const entries = listeners.get(event);
    if (!entries) return;
    for (const entry of [...entries]) {
      try { entry.handler(payload); } catch (error) { console.error(error); }
    }
  }

  const define = (name, value) =>
    Object.defineProperty(window, name, { value, enumerable: false, writable: false, configurable: false });
  define('__orvelle', Object.freeze({ invoke, listen, version: VERSION, avatarUrl: AVATAR_URL, panelUrl: PANEL_URL }));
  define('__orvelleEmit', emit);
  if (AUTOMATION) define('orvelle', Object.freeze({ invoke, listen }));
})();
)JS";

void replace(std::string& text, std::string_view placeholder, const std::string& value) {
  // Replaces the first match only, and each placeholder occurs once in the template. One that is
  // absent would make replace throw std::out_of_range.
  text.replace(text.find(placeholder), placeholder.size(), value);
}

}  // namespace

std::string json_text(const Json& value) { return write_json_compact(value); }

std::string bridge_script(const BridgeScriptOptions& options) {
  std::string script(kBridgeTemplate);
  // The quotes of the JavaScript string come from json_text; the template has none around its
  // placeholders.
  replace(script, "@TOKEN@", json_text(options.token));
  replace(script, "@VERSION@", json_text(options.version));
  replace(script, "@AUTOMATION@", options.automation ? "true" : "false");
  replace(script, "@AVATAR@", json_text(options.avatar_url));
  replace(script, "@PANEL@", json_text(options.panel_url));
  return script;
}

std::string event_script(std::string_view event, const Json& payload) {
  return "window.__orvelleEmit(" + json_text(std::string(event)) + "," + json_text(payload) + ");";
}

std::string answer_envelope(const Answer& answer) {
  Json envelope = Json::object();
  // The bridge looks for the "ok" key, not for a truthy value, so a command may answer null or
  // false.
  if (answer) envelope["ok"] = *answer;
  else envelope["err"] = answer.error();
  return json_text(envelope);
}

}  // namespace orvelle::shell
