#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>

#include "shell/schemes.hpp"

namespace shell::gtk {

// Answers a request of either of the shell's schemes: the status, every
// header as given (the content type also as the response's own) and the
// body, which the web view owns from then on.
void finish_request(WebKitURISchemeRequest* request, SchemeResponse response);

// The same with the body read from `stream`, `length` bytes long, while the
// web view takes it in; the response's own body is not sent. The web view
// takes a reference to the stream.
void finish_request_streaming(WebKitURISchemeRequest* request, const SchemeResponse& response,
                              GInputStream* stream, std::uint64_t length);

}  // namespace shell::gtk
