/*
 * Registers a custom URI scheme on a WebKit context that answers each request from an asset
 * provider, shared with the callback through heap state that the context frees. A request from the
 * program's own origin whose path resolves gets a 200 with the asset's bytes and type. Anything
 * else gets a plain-text 404. The scheme is also marked secure and CORS-enabled.
 */
#include "gtk/asset_scheme.hpp"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "gtk/gobject_ref.hpp"
#include "gtk/own_origin.hpp"

namespace vh::host::gtk {
namespace {

struct SchemeState {
  std::shared_ptr<const AssetProvider> assets;
};

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
            const std::string& content_type) {
  const gsize size = body.size();
  // The body moves to the heap so the GBytes can point into it without a copy; the free function
  // deletes the string when the bytes are released.
  auto owned = std::make_unique<std::string>(std::move(body));
  const char* data = owned->data();
  GBytes* bytes = g_bytes_new_with_free_func(
      data, size, [](gpointer s) { delete static_cast<std::string*>(s); }, owned.release());
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes, so this one can be dropped.
  g_bytes_unref(bytes);
  auto response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // The header set given here replaces all others, so the content type goes in again.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Only the program's own origin is served; its path goes through the asset lookup.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  const bool ours = is_own_origin(webkit_uri_scheme_request_get_uri(request));
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A foreign origin or a missing provider falls through to the 404, like an unknown path.
  if (ours && state->assets) {
    if (auto asset = resolve_asset(*state->assets, path ? path : "")) {
      finish(request, 200, "OK", std::move(asset->bytes), asset->content_type);
      return;
    }
  }
  finish(request, 404, "Not Found", "asset not found: " + std::string(path ? path : ""),
         "text/plain");
}

}  // namespace

Status register_asset_scheme(WebKitWebContext* context,
                             std::shared_ptr<const AssetProvider> assets) {
  auto state = std::make_unique<SchemeState>(SchemeState{std::move(assets)});
  // The context owns the state from here and deletes it through the destroy callback.
  webkit_web_context_register_uri_scheme(context, ipc::kScheme, serve, state.release(),
                                         [](gpointer s) { delete static_cast<SchemeState*>(s); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, ipc::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc::kScheme);
  return {};
}

}  // namespace vh::host::gtk
