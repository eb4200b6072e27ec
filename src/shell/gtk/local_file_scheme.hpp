#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/local_files.hpp"

namespace shell::gtk {

// Serves files from disk as asset://localhost/<percent-encoded absolute
// path>, within the context's local-file scope. The application must outlive
// the web context.
void register_local_file_scheme(WebKitWebContext* web_context, AppHandle& app);

// The body of a local-file answer as the stream the web view reads: each
// read takes at most local_file_chunk bytes from the file, and a read that
// fails (the file shrank, the disk gave an error) fails the stream with its
// text. The stream owns the body and closes the file when it is closed or
// finalized.
GInputStream* local_file_stream_new(LocalFileBody body);

}  // namespace shell::gtk
