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

// The answer of a file dialog for the names the user chose: one path, or
// with `multiple` the list. A name that is not UTF-8 (a folder copied from
// an old PC) cannot reach the page unchanged, and a stored path with
// replacement characters in its place would name no file, so such a choice
// is refused as a whole, naming each of those files as the file manager
// shows it: cannot use "PATH": its file name is not valid UTF-8.
Result<Json> chosen_answer(const std::vector<std::string>& names, bool multiple);

}  // namespace shell::gtk
