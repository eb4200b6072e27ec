#pragma once

#include <gtk/gtk.h>

#include "shell/tray.hpp"

namespace shell::gtk {

// The classic system-tray icon of X11 desktops (XEmbed, through GTK's status
// icon), for desktops whose panel hosts no StatusNotifierItem: the same
// picture, tooltip, clicks and menu. It shows only while it is wanted; each
// showing embeds a new icon, so a tray that restarted in the meantime gets
// it as well.
class ClassicTrayIcon {
public:
    ClassicTrayIcon(AppHandle& app, TrayOptions options);
    ~ClassicTrayIcon();

    ClassicTrayIcon(const ClassicTrayIcon&) = delete;
    ClassicTrayIcon& operator=(const ClassicTrayIcon&) = delete;

    // Whether the display can hold such an icon at all (an X11 display).
    static bool display_supports_it();

    void show();
    void hide();

private:
    static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
    static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self);
    static void on_menu_item(GtkMenuItem* menu_item, gpointer self);
    static gboolean on_embed_check(gpointer self);

    AppHandle& m_app;
    TrayOptions m_options;
    GdkPixbuf* m_picture = nullptr;
    GtkWidget* m_menu = nullptr;
    GtkStatusIcon* m_icon = nullptr;
    guint m_embed_check = 0;
};

}  // namespace shell::gtk
