#pragma once

#include <webkit2/webkit2.h>

#include "shell/context.hpp"

namespace shell::gtk {

// Serves the embedded asset set as app://localhost/.
void register_app_scheme(WebKitWebContext* web_context, const Context& context);

}  // namespace shell::gtk
