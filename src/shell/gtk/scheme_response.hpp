#pragma once

#include <webkit2/webkit2.h>

#include "shell/schemes.hpp"

namespace shell::gtk {

// Answers a request of either of the shell's schemes: the status, every
// header as given (the content type also as the response's own) and the
// body, which the web view owns from then on.
void finish_request(WebKitURISchemeRequest* request, SchemeResponse response);

}  // namespace shell::gtk
