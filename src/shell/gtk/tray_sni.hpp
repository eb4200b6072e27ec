#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/tray.hpp"

namespace shell::gtk {

// The notification-area protocol of current Linux desktops: the icon is a
// StatusNotifierItem object on the session bus, its menu a dbusmenu object,
// and the desktop's StatusNotifierWatcher is told the item's bus name.
inline constexpr const char* k_watcher_name = "org.kde.StatusNotifierWatcher";
inline constexpr const char* k_watcher_path = "/StatusNotifierWatcher";
inline constexpr const char* k_item_path = "/StatusNotifierItem";
inline constexpr const char* k_menu_path = "/MenuBar";

// The picture as the item's pixmap wants it: ARGB32 in network byte order,
// that is the bytes A, R, G, B for each pixel.
std::vector<std::uint8_t> argb_from_rgba(std::span<const std::uint8_t> rgba);

// Why these options cannot make an icon, or nothing.
Result<void> check_tray_options(const TrayOptions& options);

// One icon with its menu, exported on a bus connection under a bus name that
// the item owns. Its calls are answered on the thread-default main context
// of the thread that created it.
class StatusNotifierItem {
public:
    // Exports the item and the menu, takes the bus name and registers with
    // the watcher whenever one is on the bus (at once, or when it comes).
    static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, AppHandle& app,
                                                              TrayOptions options,
                                                              std::string bus_name,
                                                              std::string item_id);
    ~StatusNotifierItem();

    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    [[nodiscard]] const std::string& bus_name() const { return m_bus_name; }

    // Told, first as soon as the bus has answered and then on every change,
    // whether a host shows the item: true once a watcher has taken the
    // item's registration and a host shows the items it holds; false while
    // no watcher is on the bus, it refuses the item or has no host.
    using HostChange = std::function<void(bool hosted)>;
    void set_on_host_change(HostChange on_host_change) {
        m_on_host_change = std::move(on_host_change);
    }

private:
    StatusNotifierItem(GDBusConnection* bus, AppHandle& app, TrayOptions options,
                       std::string bus_name, std::string item_id);
    Result<void> export_objects();

    static void on_item_call(GDBusConnection* connection, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_item_property(GDBusConnection* connection, const char* sender,
                                      const char* path, const char* interface, const char* property,
                                      GError** error, gpointer self);
    static void on_menu_call(GDBusConnection* connection, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    // The dbusmenu methods, one each, as on_menu_call dispatches them.
    void get_layout(GDBusConnection* connection, GVariant* parameters,
                    GDBusMethodInvocation* invocation);
    void get_group_properties(GDBusConnection* connection, GVariant* parameters,
                              GDBusMethodInvocation* invocation);
    void get_property(GDBusConnection* connection, GVariant* parameters,
                      GDBusMethodInvocation* invocation);
    void event(GDBusConnection* connection, GVariant* parameters,
               GDBusMethodInvocation* invocation);
    void event_group(GDBusConnection* connection, GVariant* parameters,
                     GDBusMethodInvocation* invocation);
    void about_to_show(GDBusConnection* connection, GVariant* parameters,
                       GDBusMethodInvocation* invocation);
    void about_to_show_group(GDBusConnection* connection, GVariant* parameters,
                             GDBusMethodInvocation* invocation);
    static GVariant* on_menu_property(GDBusConnection* connection, const char* sender,
                                      const char* path, const char* interface, const char* property,
                                      GError** error, gpointer self);
    static void on_watcher_appeared(GDBusConnection* connection, const char* name,
                                    const char* owner, gpointer self);
    static void on_watcher_vanished(GDBusConnection* connection, const char* name, gpointer self);
    static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
    static void on_host_signal(GDBusConnection* connection, const char* sender, const char* path,
                               const char* interface, const char* signal, GVariant* parameters,
                               gpointer self);
    static void on_host_property(GObject* source, GAsyncResult* result, gpointer self);
    // Asks the watcher whether any host shows the items registered with it.
    void ask_for_host();
    void host_changed(bool hosted);

    [[nodiscard]] GVariant* item_properties_of(int id, const std::vector<std::string>& names) const;
    [[nodiscard]] GVariant* layout_of(int id, int depth,
                                      const std::vector<std::string>& names) const;
    [[nodiscard]] bool is_menu_id(int id) const {
        return id >= 0 && id <= static_cast<int>(m_options.menu.size());
    }
    // Runs a menu item's handler for a "clicked" event; other events do nothing.
    void menu_event(int id, const char* event);
    void icon_event(TrayIconEvent event);

    GDBusConnection* m_bus = nullptr;
    AppHandle& m_app;
    TrayOptions m_options;
    std::string m_bus_name;
    std::string m_item_id;
    GVariant* m_pixmaps = nullptr;
    GDBusNodeInfo* m_item_node = nullptr;
    GDBusNodeInfo* m_menu_node = nullptr;
    guint m_item_registration = 0;
    guint m_menu_registration = 0;
    guint m_watch = 0;
    bool m_owns_name = false;
    guint m_host_signals = 0;
    // The watcher has taken the item's registration.
    bool m_registered = false;
    // Unknown until the first answer about the watcher, which is always told.
    std::optional<bool> m_hosted;
    HostChange m_on_host_change;
    // Cancels a registration still on its way when the item goes.
    GCancellable* m_cancellable = g_cancellable_new();
};

}  // namespace shell::gtk
