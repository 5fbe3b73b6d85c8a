#include "shell/app_scheme.hpp"

#include <string>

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

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = embedded_path_of(webkit_uri_scheme_request_get_uri(request), kPageOrigin);
  const EmbeddedFile* file = path.empty() ? nullptr : find_embedded_file(path);
  if (file == nullptr) return respond(request, 404, "Not Found", "text/plain; charset=utf-8", "Not Found");
  auto bytes = decompress(*file);
  if (!bytes) return respond(request, 500, "Internal Server Error", "text/plain; charset=utf-8", bytes.error());
  respond(request, 200, "OK", file->content_type, std::move(*bytes));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

}  // namespace orvelle::shell
