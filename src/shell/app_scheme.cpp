#include "shell/app_scheme.hpp"

#include <string>

#include "core/tasks.hpp"
#include "shell/app_config.hpp"
#include "shell/embedded_files.hpp"
#include "shell/page_origin.hpp"

namespace orvelle::shell {
namespace {

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view content_type,
             std::string body) {
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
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

// The page's <img> hears a refusal as a broken picture: hidden, its frame in place.
void serve_picture(WebKitURISchemeRequest* request, std::string_view query, PictureRoute& route) {
  auto ask = read_picture_ask(query);
  if (!ask) return respond(request, 400, "Bad Request", kText, "Bad Request");
  g_object_ref(request);
  spawn_task([request, ask = std::move(*ask), &route] {
    auto picture = route.service.fetch(ask);
    route.queue.post([request, picture = std::move(picture)]() mutable {
      if (picture) respond(request, 200, "OK", picture->content_type, std::move(picture->bytes));
      else respond(request, 502, "Bad Gateway", kText, picture.error());
      g_object_unref(request);
    });
  });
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
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, &pictures, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

}  // namespace orvelle::shell
