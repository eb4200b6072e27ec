// Finds the toolkit window behind one of the shell's windows, for the window
// queries and the dialogs' parent window, which the shell's window interface
// does not carry.

#include <gtk/gtk.h>

#include <string>

namespace shell::gtk {

GtkWindow* program_window(const std::string& title);

// The program's windows are the top-level windows that are neither dialogs
// nor attached to another window; with several, the configured title tells
// them apart. Answers nullptr when no window, or no single one, fits.
GtkWindow* program_window(const std::string& title) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    int candidates = 0;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || GTK_IS_DIALOG(window) ||
            gtk_window_get_transient_for(window) != nullptr) {
            continue;
        }
        const char* own_title = gtk_window_get_title(window);
        if (!title.empty() && own_title != nullptr && title == own_title) {
            found = window;
            candidates = 1;
            break;
        }
        found = window;
        ++candidates;
    }
    g_list_free(toplevels);
    return candidates == 1 ? found : nullptr;
}

}  // namespace shell::gtk
