/*
 * Carries command calls from the page to the dispatcher and their answers back. The handler and
 * the start script are installed on the content manager before the view exists, then attach
 * supplies the view whose address every call is checked against. A call that passes both checks is
 * dispatched by name, and its answer is posted to the main loop, where the reply is completed.
 */
#include "shell/bridge.hpp"

#include "core/command_error.hpp"
#include "core/json_record.hpp"
#include "shell/page_origin.hpp"
#include "shell/page_scripts.hpp"

namespace orvelle::shell {

void Bridge::install(WebKitUserContentManager* manager, const std::string& bridge_script) {
  // The signal detail limits the handler to messages of this name; it is connected before
  // registration so that no message can arrive unheard.
  std::string signal = "script-message-with-reply-received::" + std::string(kMessageHandler);
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&Bridge::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(kMessageHandler).c_str(), nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void Bridge::attach(WebKitWebView* view) {
  view_ = view;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // A new load replaces the page that made the refused calls, so their replies
                     // can go.
                     if (event == WEBKIT_LOAD_STARTED) static_cast<Bridge*>(self)->forget_refused();
                   }),
                   this);
}

// The reference keeps the reply alive after the signal handler returns; forget_refused drops it.
void Bridge::refuse(WebKitScriptMessageReply* reply) { refused_.push_back(webkit_script_message_reply_ref(reply)); }

void Bridge::forget_refused() {
  for (auto* reply : refused_) webkit_script_message_reply_unref(reply);
  refused_.clear();
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto& bridge = *static_cast<Bridge*>(self);
  // Until attach has run there is no view, so the address is null and the call is refused.
  const char* uri = bridge.view_ ? webkit_web_view_get_uri(bridge.view_) : nullptr;
  if (uri == nullptr || !is_page_address(uri, bridge.origin_)) {
    write_stderr_line("[shell] appel refusé : origine " + std::string(uri ? uri : "inconnue"));
    bridge.refuse(reply);
    return TRUE;
  }
  gchar* text = jsc_value_to_json(message, 0);
  auto call = parse_json_strict(text ? text : "");
  g_free(text);
  // The order matters: a failed parse or a message that is not an object must stop here before any
  // key is read.
  const Json* token = call && call->is_object() && call->contains("token") ? &(*call)["token"] : nullptr;
  if (token == nullptr || !token->is_string() || token->get<std::string>() != bridge.token_ ||
      !(*call)["name"].is_string()) {
    write_stderr_line("[shell] appel refusé : message sans le jeton de la page");
    bridge.refuse(reply);
    return TRUE;
  }

  JSCContext* context = jsc_value_get_context(message);
  // The answer may come after this handler has returned, so the context and the reply each get a
  // reference. The posted job releases both, which means the dispatcher's callback has to run
  // exactly once per call.
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  std::string name = (*call)["name"].get<std::string>();
  Json args = call->contains("args") ? (*call)["args"] : Json::object();
  MainLoopQueue& queue = bridge.queue_;
  bridge.dispatcher_.call(name, std::move(args), [&queue, context, reply](Answer answer) {
    queue.post([context, reply, envelope = answer_envelope(answer)] {
      // Sent as text and parsed by the page: a structured reply would lose the key order.
      JSCValue* value = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  return TRUE;
}

}  // namespace orvelle::shell
