#include "app_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

namespace shell::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The policy travels inside the document itself, as the first element of its
// head, so that it applies before any script or stylesheet is requested.
std::vector<std::uint8_t> with_policy(const std::vector<std::uint8_t>& document,
                                      const std::string& policy) {
    std::string text(document.begin(), document.end());
    std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">";
    auto head = text.find("<head>");
    if (head != std::string::npos) {
        text.insert(head + 6, meta);
    } else {
        text.insert(0, meta);
    }
    return {text.begin(), text.end()};
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& context = *static_cast<const Context*>(data);
    // Only the one origin app://localhost exists; any other host on this
    // scheme is refused so that no second origin can share its storage.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed || g_strcmp0(g_uri_get_host(parsed), "localhost") != 0) {
        finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, "unknown host");
        return;
    }
    const char* path = g_uri_get_path(parsed);
    auto served = serve_asset(context.assets, path ? path : "/");
    if (!served) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, served.error());
        return;
    }

    std::string policy;
    if (served->key == "/index.html") {
        policy = policy_with_hashes(context.content_security_policy,
                                    context.assets.csp_hashes(served->key));
        served->body = with_policy(served->body, policy);
    }

    auto* body = new std::vector<std::uint8_t>(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (!policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* web_context, const Context& context) {
    webkit_web_context_register_uri_scheme(web_context, "app", on_request,
                                           const_cast<Context*>(&context), nullptr);
}

}  // namespace shell::gtk
