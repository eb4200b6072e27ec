/*
 * Finishes a WebKit scheme request from a SchemeResponse, with an in-memory body wrapped as a
 * stream so that both kinds of body share one path for status and headers.
 */
#include "scheme_response.hpp"

#include <libsoup/soup.h>

#include <cstdint>
#include <vector>

namespace shell::gtk {

void finish_request_streaming(WebKitURISchemeRequest* request, const SchemeResponse& response,
                              GInputStream* stream, std::uint64_t length) {
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status),
                                          response.reason.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        if (name == "Content-Type") {
            webkit_uri_scheme_response_set_content_type(answer, value.c_str());
        }
        // Appending, not replacing, keeps a name that occurs twice as two headers.
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    // The web view may read the body after this call returns, so the bytes move to a heap vector,
    // which the free function deletes with the last reference to `bytes`. Only the body is moved
    // out: status and headers are still intact for the call below.
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    finish_request_streaming(request, response, stream, g_bytes_get_size(bytes));
    // Drops only this function's references; the stream holds its own on the bytes.
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace shell::gtk
