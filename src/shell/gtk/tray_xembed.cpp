// The tray icon in the classic system tray. GTK's status icon is the one
// XEmbed tray client GTK 3 has; it is deprecated in favour of
// StatusNotifierItem, which the shell prefers wherever a host runs.

#include "tray_xembed.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>
#include <utility>

#include "platform/console.hpp"
#include "platform/guarded.hpp"

namespace shell::gtk {
namespace {

// The menu item's position in the options, kept on the item.
constexpr const char* k_index_key = "tz-menu-index";

constexpr guint k_embed_wait_seconds = 5;

template <class Fn>
void run_handler(Fn&& fn) {
    platform::guarded("tray", std::forward<Fn>(fn));
}

TrayIconEvent::Button button_of(const GdkEventButton& event) {
    if (event.button == GDK_BUTTON_PRIMARY) {
        return TrayIconEvent::Button::left;
    }
    if (event.button == GDK_BUTTON_SECONDARY) {
        return TrayIconEvent::Button::right;
    }
    return TrayIconEvent::Button::middle;
}

TrayIconEvent icon_event_of(const GdkEventButton& event) {
    TrayIconEvent icon_event;
    icon_event.kind = event.type == GDK_2BUTTON_PRESS || event.type == GDK_3BUTTON_PRESS
                          ? TrayIconEvent::Kind::double_click
                          : TrayIconEvent::Kind::click;
    icon_event.button = button_of(event);
    icon_event.state = event.type == GDK_BUTTON_RELEASE ? TrayIconEvent::ButtonState::up
                                                        : TrayIconEvent::ButtonState::down;
    icon_event.x = static_cast<int>(event.x_root);
    icon_event.y = static_cast<int>(event.y_root);
    return icon_event;
}

}  // namespace

ClassicTrayIcon::ClassicTrayIcon(AppHandle& app, TrayOptions options)
    : m_app(app), m_options(std::move(options)) {
    g_autoptr(GBytes) bytes = g_bytes_new(m_options.icon_rgba.data(), m_options.icon_rgba.size());
    m_picture = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(m_options.icon_width),
        static_cast<int>(m_options.icon_height), static_cast<int>(m_options.icon_width * 4));
    m_menu = gtk_menu_new();
    g_object_ref_sink(m_menu);
    for (std::size_t index = 0; index < m_options.menu.size(); ++index) {
        const TrayMenuItem& item = m_options.menu[index];
        GtkWidget* menu_item = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_widget_set_sensitive(menu_item, item.enabled ? TRUE : FALSE);
        g_object_set_data(G_OBJECT(menu_item), k_index_key, GSIZE_TO_POINTER(index));
        g_signal_connect(menu_item, "activate",
                         G_CALLBACK((platform::guarded_callback<"tray menu", on_menu_item>)), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), menu_item);
        gtk_widget_show(menu_item);
    }
}

ClassicTrayIcon::~ClassicTrayIcon() {
    hide();
    gtk_widget_destroy(m_menu);
    g_object_unref(m_menu);
    g_object_unref(m_picture);
}

bool ClassicTrayIcon::display_supports_it() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
    return false;
#endif
}

void ClassicTrayIcon::show() {
    if (m_icon != nullptr) {
        return;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    m_icon = gtk_status_icon_new_from_pixbuf(m_picture);
    gtk_status_icon_set_tooltip_text(m_icon, m_options.tooltip.c_str());
    gtk_status_icon_set_title(m_icon, m_options.tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(m_icon, "button-press-event",
                     G_CALLBACK((platform::guarded_callback<"tray icon", on_button>)), this);
    g_signal_connect(m_icon, "button-release-event",
                     G_CALLBACK((platform::guarded_callback<"tray icon", on_button>)), this);
    if (!m_options.menu_on_left_click) {
        g_signal_connect(m_icon, "popup-menu",
                         G_CALLBACK((platform::guarded_callback<"tray menu", on_popup_menu>)),
                         this);
    }
    // A running tray embeds the icon at once; one that has not after a few
    // seconds is not there.
    m_embed_check = g_timeout_add_seconds(
        k_embed_wait_seconds,
        platform::guarded_callback<"tray icon", on_embed_check, G_SOURCE_REMOVE>, this);
}

gboolean ClassicTrayIcon::on_embed_check(gpointer self) {
    auto* tray = static_cast<ClassicTrayIcon*>(self);
    tray->m_embed_check = 0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const bool embedded = gtk_status_icon_is_embedded(tray->m_icon) != FALSE;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!embedded) {
        // It is shown only while no notification area hosts the icon.
        platform::log_error(tray->m_app.context().messages.tray_nowhere);
    }
    return G_SOURCE_REMOVE;
}

void ClassicTrayIcon::hide() {
    if (m_icon == nullptr) {
        return;
    }
    if (m_embed_check != 0) {
        g_source_remove(m_embed_check);
        m_embed_check = 0;
    }
    g_signal_handlers_disconnect_by_data(m_icon, this);
    gtk_menu_popdown(GTK_MENU(m_menu));
    // The last reference goes, and with it the icon's window in the tray.
    g_object_unref(m_icon);
    m_icon = nullptr;
}

gboolean ClassicTrayIcon::on_button(GtkStatusIcon* /*icon*/, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<ClassicTrayIcon*>(self);
    if (tray->m_options.menu_on_left_click && event->button == GDK_BUTTON_PRIMARY &&
        event->type == GDK_BUTTON_PRESS) {
        gtk_menu_popup_at_pointer(GTK_MENU(tray->m_menu), reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }
    if (tray->m_options.on_icon_event) {
        TrayIconEvent icon_event = icon_event_of(*event);
        run_handler([&] { tray->m_options.on_icon_event(tray->m_app, icon_event); });
    }
    // The status icon's own handling (the menu on the secondary button)
    // goes on.
    return FALSE;
}

void ClassicTrayIcon::on_popup_menu(GtkStatusIcon* /*icon*/, guint /*button*/, guint /*time*/,
                                    gpointer self) {
    // Emitted on the secondary button's press, while that press is the
    // current event the menu is placed at.
    gtk_menu_popup_at_pointer(GTK_MENU(static_cast<ClassicTrayIcon*>(self)->m_menu), nullptr);
}

void ClassicTrayIcon::on_menu_item(GtkMenuItem* menu_item, gpointer self) {
    auto* tray = static_cast<ClassicTrayIcon*>(self);
    auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(menu_item), k_index_key));
    const TrayMenuItem& item = tray->m_options.menu[index];
    if (item.enabled && tray->m_options.on_menu_event) {
        // Copied: the handler may end the process or change the menu.
        std::string id = item.id;
        run_handler([&] { tray->m_options.on_menu_event(tray->m_app, id); });
    }
}

}  // namespace shell::gtk
