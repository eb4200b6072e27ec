#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "shell/command.hpp"
#include "shell/window.hpp"

namespace shell::gtk {

// The toolkit's dialogs for a shell window, kept above parent (or free when
// it is nullptr). Each answers through the responder when the user closes
// it, without a nested main loop, so bells keep ringing while a dialog is
// open; without a display the call fails at once instead of waiting.
void show_file_dialog(GtkWindow* parent, const FileDialog& dialog, const Responder& responder);
void show_message_dialog(GtkWindow* parent, const MessageDialog& dialog,
                         const Responder& responder);

// File-name patterns for a list of extensions ("mp3" -> "*.[mM][pP]3"). The
// toolkit's patterns are case-sensitive, and sound files from other systems
// often carry upper-case extensions ("BELL.MP3"), so each letter matches in
// both cases. "*" (or an empty list) stands for every file; the pattern
// characters "*", "?" and "[" in an extension match only themselves.
std::vector<std::string> extension_patterns(const std::vector<std::string>& extensions);

}  // namespace shell::gtk
