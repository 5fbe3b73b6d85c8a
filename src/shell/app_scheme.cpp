/*
 * Answers the page's requests on the app scheme. An embedded file is found, decompressed and
 * answered within the handler itself, while a picture is fetched by a task and its answer posted
 * back through the route's queue. Until that answer, the picture's request is held by a toggle
 * reference, whose notification also tells the fetch that nobody waits any more.
 */
#include "shell/app_scheme.hpp"

#include <atomic>
#include <memory>
#include <string>

#include "shell/app_config.hpp"
#include "shell/embedded_files.hpp"
#include "shell/page_origin.hpp"

namespace orvelle::shell {
namespace {

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view content_type,
             std::string body) {
  auto* heap = new std::string(std::move(body));
  // The bytes point into the heap string without copying it; the callback deletes the string once
  // their last reference goes.
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  // A string_view need not end in NUL, which the C calls below rely on.
  std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Also as a header, so that the page's fetch() sees it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

constexpr std::string_view kPicturePath = "/picture";
constexpr std::string_view kText = "text/plain; charset=utf-8";

// WebKit lets go of a request the page no longer waits for (a reload, a stop, a closed or
// dead page), leaving ours the last reference: its picture is given up.
void on_last_reference(gpointer given_up, GObject*, gboolean last) {
  // Only ever set, so a request given up stays so.
  if (last) static_cast<std::atomic<bool>*>(given_up)->store(true);
}

// The page's <img> hears a refusal as a broken picture: hidden, its frame in place.
void serve_picture(WebKitURISchemeRequest* request, std::string_view query, PictureRoute& route) {
  auto ask = read_picture_ask(query);
  if (!ask) return respond(request, 400, "Bad Request", kText, "Bad Request");
  // Shared by the task, the posted answer and let_go, so the flag outlives every notification that
  // may write to it.
  auto given_up = std::make_shared<std::atomic<bool>>(false);
  GObject* held = G_OBJECT(request);
  g_object_add_toggle_ref(held, on_last_reference, given_up.get());
  // GObject finds the toggle reference by its function and data pointer, so both must match those
  // it was added with.
  auto let_go = [held, given_up] { g_object_remove_toggle_ref(held, on_last_reference, given_up.get()); };
  bool started = route.tasks.spawn([request, ask = std::move(*ask), given_up, let_go, &route] {
    auto picture = route.service.fetch(ask, given_up.get());
    route.queue.post([request, given_up, let_go, picture = std::move(picture)]() mutable {
      // With no one left to answer, only the reference is dropped.
      if (*given_up) return let_go();
      if (picture) respond(request, 200, "OK", picture->content_type, std::move(picture->bytes));
      else respond(request, 502, "Bad Gateway", kText, picture.error());
      // Comes after the response: this may free the request, which must not be touched again.
      let_go();
    });
  });
  // A task that never started posts no answer, so the reference is dropped here.
  if (!started) let_go();
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = embedded_path_of(uri, kPageOrigin);
  if (path == kPicturePath) {
    auto mark = uri.find('?');
    return serve_picture(request, mark == std::string_view::npos ? "" : uri.substr(mark + 1),
                         *static_cast<PictureRoute*>(data));
  }
  const EmbeddedFile* file = path.empty() ? nullptr : find_embedded_file(path);
  if (file == nullptr) return respond(request, 404, "Not Found", kText, "Not Found");
  auto bytes = decompress(*file);
  if (!bytes) return respond(request, 500, "Internal Server Error", kText, bytes.error());
  respond(request, 200, "OK", file->content_type, std::move(*bytes));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, PictureRoute& pictures) {
  std::string scheme(kAppScheme);
  // The context keeps the route's bare address, with no destroy function: the route must outlive
  // the requests served.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, &pictures, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

void stop_pictures(PictureRoute& pictures) {
  // Stopped before the join, which waits for tasks that may still be inside fetch.
  pictures.service.stop();
  pictures.tasks.join_all();
}

}  // namespace orvelle::shell
