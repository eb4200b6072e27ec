#include "embedded_scheme.hpp"

#include <string>

#include "scheme_response.hpp"

namespace shell::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code,
                       const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& context = *static_cast<const Context*>(data);
    // Only the one origin app://localhost exists; any other host on this
    // scheme is refused so that no second origin can share its storage.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if ((parsed == nullptr) || g_strcmp0(g_uri_get_host(parsed), "localhost") != 0) {
        finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, "unknown host");
        return;
    }
    const char* path = g_uri_get_path(parsed);
    auto response = embedded_response(context, (path != nullptr) ? path : "/");
    if (!response) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, response.error());
        return;
    }
    finish_request(request, std::move(*response));
}

}  // namespace

void register_embedded_scheme(WebKitWebContext* web_context, const Context& context) {
    webkit_web_context_register_uri_scheme(web_context, "app", on_request,
                                           const_cast<Context*>(&context), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    // The media backend plays local sounds only from file: addresses, read
    // from disk by its own file source; the web view lets only a page of a
    // local scheme load those.
    webkit_security_manager_register_uri_scheme_as_local(security, "app");
}

}  // namespace shell::gtk
