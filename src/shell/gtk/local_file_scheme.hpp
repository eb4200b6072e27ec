#pragma once

#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace shell::gtk {

// Serves files from disk as asset://localhost/<percent-encoded absolute
// path>, within the context's local-file scope. The application must outlive
// the web context.
void register_local_file_scheme(WebKitWebContext* web_context, AppHandle& app);

}  // namespace shell::gtk
