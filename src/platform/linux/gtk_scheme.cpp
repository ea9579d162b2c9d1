// The "tw" scheme: the carried pages served to the webviews of the one web context.

#include "platform/linux/gtk_pages.h"

#include <glib.h>
#include <libsoup/soup.h>

namespace tw::platform::gtk {
namespace {

void respond(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
             const std::string& content_type) {
  auto* held = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Also as a header, so the pages' own requests see the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetSource*>(data);
  std::optional<ServedAsset> asset;
  // Only tw://localhost/ is ours; any other host of the scheme finds nothing.
  if (assets && is_own_origin(webkit_uri_scheme_request_get_uri(request))) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    asset = assets(path ? path : "");
  }
  if (!asset) {
    respond(request, 404, "Not Found", "not found", "text/plain");
    return;
  }
  respond(request, 200, "OK", std::move(asset->bytes), asset->content_type);
}

}  // namespace

bool is_own_origin(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  bool own = scheme && host && g_ascii_strcasecmp(scheme, SCHEME) == 0 &&
             g_ascii_strcasecmp(host, ORIGIN_HOST) == 0 && g_uri_get_port(parsed) == -1 &&
             g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return own;
}

WebKitWebContext* make_web_context(const AssetSource* assets) {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, SCHEME, answer, const_cast<AssetSource*>(assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so the pages are a secure context; CORS-enabled, so their module scripts load.
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
  return context;
}

}  // namespace tw::platform::gtk
