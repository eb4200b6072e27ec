#pragma once

#include <webkit2/webkit2.h>

#include "shell/context.hpp"

namespace shell::gtk {

// Serves the embedded asset set as app://localhost/, the pages' one origin,
// which counts as secure and takes part in CORS. The context must outlive
// the web context.
void register_embedded_scheme(WebKitWebContext* web_context, const Context& context);

}  // namespace shell::gtk
