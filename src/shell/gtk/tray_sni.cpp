// The tray icon as a StatusNotifierItem with a dbusmenu menu, over GDBus
// only, so it runs (and is tested) without a display.

#include "tray_sni.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "platform/console.hpp"
#include "platform/guarded.hpp"
#include "tray_xembed.hpp"

namespace shell::gtk {
namespace {

// GDBus checks an incoming call against this description before it dispatches it, so on_item_call
// can unpack its arguments with fixed format strings. The two must stay in step: a property added
// here also needs a branch in on_item_property, or reading it ends in that method's "no property"
// error.
constexpr const char* k_item_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The type strings here are the contract for the format strings in the menu handlers, and a method
// added here needs a row in the table of on_menu_call. A layout node is (ia{sv}av): its id, its
// properties and its children, each child being another such node wrapped in a variant, because
// D-Bus types cannot refer to themselves.
constexpr const char* k_menu_xml = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// The menu never changes after it is built, so its layout has one revision.
constexpr guint32 k_layout_revision = 1;

// dbusmenu labels mark a mnemonic with "_"; a literal underscore is doubled.
std::string menu_label(const std::string& label) {
    // With "save_as" as the label the result is "save__as", which the host shows with one
    // underscore and no mnemonic.
    std::string text;
    for (const char c : label) {
        text += c;
        if (c == '_') {
            text += '_';
        }
    }
    return text;
}

// Unpacks an "as" array. The "&s" format lends a pointer into the variant's own memory, so the
// text is copied into the list, which may then outlive the variant.
std::vector<std::string> string_list(GVariant* strings) {
    std::vector<std::string> list;
    GVariantIter iter;
    const char* text = nullptr;
    g_variant_iter_init(&iter, strings);
    while (g_variant_iter_next(&iter, "&s", &text) != FALSE) {
        list.emplace_back(text);
    }
    return list;
}

// An empty list of names stands for "all properties", as dbusmenu hosts send it, so no names at
// all means yes to any name.
bool wanted(const std::vector<std::string>& names, const char* name) {
    return names.empty() || std::ranges::find(names, name) != names.end();
}

// The element type is given explicitly because an array without children has nothing to derive it
// from. The result is a floating reference, which whoever receives it takes over.
GVariant* empty_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// The button whose click an item method stands for.
TrayIconEvent::Button button_of_method(std::string_view name) {
    // Scroll never gets here, as on_item_call answers it earlier, so what falls through to the
    // right button is ContextMenu.
    if (name == "Activate") {
        return TrayIconEvent::Button::left;
    }
    if (name == "SecondaryActivate") {
        return TrayIconEvent::Button::middle;
    }
    return TrayIconEvent::Button::right;
}

// Runs a handler of the program, whose failures are its own business: they
// must never unwind into GLib's dispatch.
template <class Fn>
void run_handler(Fn&& fn) {
    // The name "tray" goes along with the handler, which runs right here, before the caller goes
    // on; the lambdas passed in may therefore capture locals by reference.
    platform::guarded("tray", std::forward<Fn>(fn));
}

}  // namespace

// StatusNotifierItem pixmaps hold 32-bit ARGB in network byte order, so alpha comes first in
// memory on any machine. The RGBA bytes 10 20 30 255 become 255 10 20 30.
std::vector<std::uint8_t> argb_from_rgba(std::span<const std::uint8_t> rgba) {
    // Dividing and multiplying by 4 rounds down to whole pixels: 10 input bytes give 8 output
    // bytes. The loop condition i + 3 < size stops at the same pixel, so neither buffer is read or
    // written past its end.
    std::vector<std::uint8_t> argb(rgba.size() / 4 * 4);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    return argb;
}

// Both add_tray and StatusNotifierItem::create run this before they use the options. The code
// after it relies on the result: the pixmap is sent with this width and height, and menu ids are
// handed to the program as the sole mark of the chosen item.
Result<void> check_tray_options(const TrayOptions& options) {
    if (options.icon_width == 0 || options.icon_height == 0 || options.icon_rgba.empty()) {
        return fail("the tray icon has no picture");
    }
    // The cast comes first so that the whole product is computed as size_t. A 22x22 picture must
    // have 22 * 22 * 4 = 1936 bytes.
    if (options.icon_rgba.size() !=
        static_cast<std::size_t>(options.icon_width) * options.icon_height * 4) {
        return fail("the tray icon's picture is not " + std::to_string(options.icon_width) + "x" +
                    std::to_string(options.icon_height) + " RGBA pixels");
    }
    std::set<std::string> ids;
    for (const auto& item : options.menu) {
        if (item.id.empty()) {
            return fail("a tray menu item has no id");
        }
        // insert reports in .second whether the id was new. Two items with one id could not be
        // told apart by on_menu_event, which receives the id and not the position.
        if (!ids.insert(item.id).second) {
            return fail("the tray menu holds the id " + item.id + " twice");
        }
    }
    return {};
}

// Only prepares data and touches nothing on the bus; export_objects does that, since it can fail
// and a constructor cannot return a Result. The item takes its own reference on the connection, so
// the caller may drop its own afterwards.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, AppHandle& app, TrayOptions options,
                                       std::string bus_name, std::string item_id)
    : m_bus(G_DBUS_CONNECTION(g_object_ref(bus))),
      m_app(app),
      m_options(std::move(options)),
      m_bus_name(std::move(bus_name)),
      m_item_id(std::move(item_id)) {
    // The picture is converted once and kept as a ready variant, because hosts may read IconPixmap
    // repeatedly. g_variant_new_fixed_array copies the bytes, so the local vector may go at the
    // end of the constructor.
    auto argb = argb_from_rgba(m_options.icon_rgba);
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guint8));
    // The "@" makes GVariant take the finished byte array as it is, and with it the floating
    // reference, so bytes must not be released here.
    GVariant* pixmap = g_variant_new("(ii@ay)", static_cast<gint32>(m_options.icon_width),
                                     static_cast<gint32>(m_options.icon_height), bytes);
    // An array with a single size of the icon. Sinking the floating reference makes this object
    // the owner, which the destructor matches with its unref.
    m_pixmaps = g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1));
}

// Also runs for an item whose export_objects stopped halfway, when create drops it. That is why
// each registration is tested first: 0 or null means that the step was never reached.
StatusNotifierItem::~StatusNotifierItem() {
    // Calls still under way carry a bare pointer to this item. Cancelling makes them finish with
    // G_IO_ERROR_CANCELLED, upon which on_registered and on_host_property return without touching
    // the pointer.
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
    if (m_host_signals != 0) {
        g_dbus_connection_signal_unsubscribe(m_bus, m_host_signals);
    }
    if (m_watch != 0) {
        g_bus_unwatch_name(m_watch);
    }
    if (m_item_registration != 0) {
        g_dbus_connection_unregister_object(m_bus, m_item_registration);
    }
    if (m_menu_registration != 0) {
        g_dbus_connection_unregister_object(m_bus, m_menu_registration);
    }
    // Nobody waits for the answer: the call has no callback and no pointer to the item, so it may
    // complete after the item is gone.
    if (m_owns_name) {
        g_dbus_connection_call(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ReleaseName",
                               g_variant_new("(s)", m_bus_name.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    if (m_item_node != nullptr) {
        g_dbus_node_info_unref(m_item_node);
    }
    if (m_menu_node != nullptr) {
        g_dbus_node_info_unref(m_menu_node);
    }
    g_variant_unref(m_pixmaps);
    // Last, because the unsubscribe, unregister and release steps above all use the connection.
    g_object_unref(m_bus);
}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus,
                                                                       AppHandle& app,
                                                                       TrayOptions options,
                                                                       std::string bus_name,
                                                                       std::string item_id) {
    // Checked before the constructor runs, since that one builds the pixmap from the sizes without
    // looking at them again.
    if (auto ok = check_tray_options(options); !ok) {
        return fail(ok.error());
    }
    // Plain new instead of std::make_unique, which works where the constructor is not open to
    // outside callers; the unique_ptr takes ownership at once.
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(
        bus, app, std::move(options), std::move(bus_name), std::move(item_id)));
    // On failure the unique_ptr destroys the item, which takes back whatever export_objects had
    // already registered.
    if (auto ok = item->export_objects(); !ok) {
        return fail(ok.error());
    }
    return item;
}

// Works in a fixed order: first the two objects, then the bus name, then the subscriptions that
// lead to registration with the watcher. By the time a host learns the name, icon and menu can
// already answer. The parsed node infos stay in members until the destructor releases them.
Result<void> StatusNotifierItem::export_objects() {
    m_item_node = g_dbus_node_info_new_for_xml(k_item_xml, nullptr);
    m_menu_node = g_dbus_node_info_new_for_xml(k_menu_xml, nullptr);

    // Static, because one table serves all icons; the this pointer given at registration tells
    // them apart. The third slot, the property setter, is null as the XML declares read access
    // only.
    static const GDBusInterfaceVTable item_vtable = {
        platform::guarded_callback<"tray bus call", &on_item_call>,
        platform::guarded_callback<"tray bus property", &on_item_property, nullptr>,
        nullptr,
        {}};
    static const GDBusInterfaceVTable menu_vtable = {
        platform::guarded_callback<"tray bus call", &on_menu_call>,
        platform::guarded_callback<"tray bus property", &on_menu_property, nullptr>,
        nullptr,
        {}};
    g_autoptr(GError) error = nullptr;
    // interfaces[0] is the one interface that the XML describes. A result of 0 means failure and
    // sets error; each failure returns at once, so error is still null when the next call receives
    // it.
    m_item_registration = g_dbus_connection_register_object(
        m_bus, k_item_path, m_item_node->interfaces[0], &item_vtable, this, nullptr, &error);
    if (m_item_registration == 0) {
        return fail(std::string("the tray icon cannot be exported: ") + error->message);
    }
    m_menu_registration = g_dbus_connection_register_object(
        m_bus, k_menu_path, m_menu_node->interfaces[0], &menu_vtable, this, nullptr, &error);
    if (m_menu_registration == 0) {
        return fail(std::string("the tray menu cannot be exported: ") + error->message);
    }

    // The name is taken before anyone is told of it, so the watcher never
    // looks for an item that is not there yet.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", m_bus_name.c_str(), 4U /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        return fail("the tray icon's bus name " + m_bus_name +
                    " cannot be taken: " + error->message);
    }
    // With queueing switched off, a name that another connection holds gives an answer other than
    // 1 instead of a place in the waiting line.
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    if (answer != 1 /* PRIMARY_OWNER */) {
        return fail("the tray icon's bus name " + m_bus_name + " belongs to another program");
    }
    // Set only after the bus has confirmed ownership, so the destructor never tries to release a
    // name that was not obtained.
    m_owns_name = true;

    // The desktop's notification area may start after the program, or
    // restart: every time its watcher appears the item registers again.
    // A watcher may run without a host that shows its items (the panel
    // that shows them started later, or went): the watcher says so.
    m_host_signals = g_dbus_connection_signal_subscribe(
        m_bus, k_watcher_name, k_watcher_name, nullptr, k_watcher_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, platform::guarded_callback<"tray host", &on_host_signal>, this,
        nullptr);
    // GDBus calls one of the two handlers soon after this, even if the watcher's state never
    // changes. A desktop without a watcher therefore leads to on_watcher_vanished, and from there
    // to host_changed(false). The calls arrive through the main loop, not from within this
    // function.
    m_watch = g_bus_watch_name_on_connection(
        m_bus, k_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        platform::guarded_callback<"tray watcher", &on_watcher_appeared>,
        platform::guarded_callback<"tray watcher", &on_watcher_vanished>, this, nullptr);
    return {};
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection* connection, const char* /*name*/,
                                             const char* /*owner*/, gpointer self) {
    // The item sends its bus name as the argument. The outcome arrives in on_registered, which
    // decides whether there is any point in asking for a host.
    auto* item = static_cast<StatusNotifierItem*>(self);
    // The answer comes back only while the item lives: the item's
    // cancellable ends the call when the item goes.
    g_dbus_connection_call(
        connection, k_watcher_name, k_watcher_path, k_watcher_name, "RegisterStatusNotifierItem",
        g_variant_new("(s)", item->m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        item->m_cancellable, platform::guarded_callback<"tray registration", &on_registered>, item);
}

// First step of two: registration tells that the watcher knows the item, and ask_for_host then
// finds out whether something displays it.
void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer self) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // This test must stay ahead of any use of self. A cancelled call means that the destructor has
    // run, so the pointer may lead to freed memory.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != 0) {
        return;
    }
    auto* item = static_cast<StatusNotifierItem*>(self);
    // A watcher that refuses the item or fails to answer counts as no host, which lets the program
    // fall back to its other way of showing the icon.
    if (reply == nullptr) {
        platform::log_error(item->m_app.context().messages.tray_not_registered + " (" +
                            item->m_bus_name + "): " + error->message);
        item->host_changed(false);
        return;
    }
    // Set before the question goes out, because on_host_property drops answers while this flag is
    // false.
    item->m_registered = true;
    item->ask_for_host();
}

// Reads the watcher's property asynchronously, so the main loop is not held up by a slow desktop.
// It is asked after each registration and again whenever a host leaves.
void StatusNotifierItem::ask_for_host() {
    g_dbus_connection_call(m_bus, k_watcher_name, k_watcher_path, "org.freedesktop.DBus.Properties",
                           "Get",
                           g_variant_new("(ss)", k_watcher_name, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable,
                           platform::guarded_callback<"tray host", &on_host_property>, this);
}

void StatusNotifierItem::on_host_property(GObject* source, GAsyncResult* result, gpointer self) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != 0) {
        return;
    }
    auto* item = static_cast<StatusNotifierItem*>(self);
    // The watcher may have vanished while the question was under way. on_watcher_vanished has then
    // already reported "no host", and a late answer must not overturn that.
    if (!item->m_registered) {
        return;
    }
    // A watcher that cannot tell is taken to be the host's own, as on most
    // desktops.
    bool hosted = true;
    // A failed call leaves hosted at true, and so does a value that is not a boolean. Only a clear
    // "false" from the watcher counts as no host.
    if (reply != nullptr) {
        g_autoptr(GVariant) value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The reply type "(v)" fixes just the wrapper, and the variant may hold any type;
        // g_variant_get_boolean needs this test first.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) != 0) {
            hosted = g_variant_get_boolean(value) != FALSE;
        }
    }
    item->host_changed(hosted);
}

void StatusNotifierItem::on_host_signal(GDBusConnection* /*connection*/, const char* /*sender*/,
                                        const char* /*path*/, const char* /*interface*/,
                                        const char* signal, GVariant* /*parameters*/,
                                        gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    const std::string_view name = signal;
    // The subscription starts before the item is registered, so signals can arrive early. They are
    // ignored, since on_registered asks for the current state anyway.
    if (!item->m_registered) {
        return;
    }
    // The subscription names no particular signal, so the watcher's other signals, such as those
    // about items, arrive here too and pass through without effect.
    if (name == "StatusNotifierHostRegistered") {
        item->host_changed(true);
    } else if (name == "StatusNotifierHostUnregistered") {
        // Another host may still be there.
        item->ask_for_host();
    }
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection* /*connection*/, const char* /*name*/,
                                             gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    // Cleared before the report, so that host answers and signals still on their way are dropped
    // until a new registration succeeds.
    item->m_registered = false;
    item->host_changed(false);
}

// The single gate through which host state reaches the program. Several paths may report the same
// state in a row, for instance a host signal and the answer to ask_for_host; the callback runs
// only when the value differs from the last one.
void StatusNotifierItem::host_changed(bool hosted) {
    if (m_hosted == hosted) {
        return;
    }
    // Stored before the callback runs, so a report of the same state that comes from within the
    // callback ends at the comparison above.
    m_hosted = hosted;
    if (m_on_host_change) {
        run_handler([&] { m_on_host_change(hosted); });
    }
}

void StatusNotifierItem::icon_event(TrayIconEvent event) {
    // The handler is optional; calling an empty std::function would throw.
    if (m_options.on_icon_event) {
        run_handler([&] { m_options.on_icon_event(m_app, event); });
    }
}

// Expects an id that is_menu_id has accepted, because the upper bound is not tested here. Id 0 is
// the root, which cannot be clicked, and events other than "clicked", such as "opened" or
// "hovered", are dropped.
void StatusNotifierItem::menu_event(int id, const char* event) {
    if (id <= 0 || std::string_view(event) != "clicked") {
        return;
    }
    // Menu ids on the bus count from 1 while the vector counts from 0: id 3 is m_options.menu[2].
    const TrayMenuItem& item = m_options.menu[static_cast<std::size_t>(id - 1)];
    // A host should not send clicks for a greyed item, but the flag is checked on this side as
    // well, so that a disabled item has no effect whatever the host does.
    if (item.enabled && m_options.on_menu_event) {
        run_handler([&] { m_options.on_menu_event(m_app, item.id); });
    }
}

void StatusNotifierItem::on_item_call(GDBusConnection* connection, const char* /*sender*/,
                                      const char* /*path*/, const char* /*interface*/,
                                      const char* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    const std::string_view name = method;
    // Handled first because its arguments are (is), a distance and a direction, and do not fit the
    // "(ii)" unpacking that the other methods share.
    if (name == "Scroll") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // The host opens the menu itself; Activate is the primary button's
    // click, SecondaryActivate the middle button's, ContextMenu the
    // secondary button's where a host asks the item for it.
    TrayIconEvent event;
    event.x = x;
    event.y = y;
    event.button = button_of_method(name);
    // The reply goes out before the handler runs: a handler may end the
    // process.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Returning a value merely queues the reply for GDBus's worker thread. The flush waits until
    // it is written out, without which a handler that ends the process could take the reply with
    // it.
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    item->icon_event(event);
}

// GDBus takes over the returned value: a floating one is consumed, an owned one loses a reference.
// A null return must come with error set, which the last lines do for unknown names.
GVariant* StatusNotifierItem::on_item_property(GDBusConnection* /*connection*/,
                                               const char* /*sender*/, const char* /*path*/,
                                               const char* /*interface*/, const char* property,
                                               GError** error, gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    const std::string_view name = property;
    if (name == "Category") {
        return g_variant_new_string("ApplicationStatus");
    }
    if (name == "Id") {
        return g_variant_new_string(item->m_item_id.c_str());
    }
    if (name == "Title") {
        return g_variant_new_string(item->m_options.tooltip.c_str());
    }
    if (name == "Status") {
        return g_variant_new_string("Active");
    }
    if (name == "WindowId") {
        return g_variant_new_int32(0);
    }
    if (name == "IconPixmap") {
        // The extra reference is the one that GDBus gives up afterwards. Without it the first read
        // would use up the member's own reference, and later reads would find a freed variant.
        return g_variant_ref(item->m_pixmaps);
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
        return empty_pixmaps();
    }
    // Empty names tell the host that there is no themed icon to look up, so it uses the pixels of
    // IconPixmap.
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    if (name == "ToolTip") {
        // The four fields are icon name, icon pixmaps, title and text; the tooltip goes into the
        // title, and the others stay empty.
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), item->m_options.tooltip.c_str(),
                             "");
    }
    if (name == "ItemIsMenu") {
        // True tells the host to open the menu on the primary button too, instead of calling
        // Activate.
        return g_variant_new_boolean(static_cast<gboolean>(item->m_options.menu_on_left_click));
    }
    if (name == "Menu") {
        return g_variant_new_object_path(k_menu_path);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

// Builds the property dictionary of one menu node, with just the requested names in it. The id
// must have passed is_menu_id, as it indexes the vector directly. The result is floating, so a
// caller either puts it into another variant or sinks it.
GVariant* StatusNotifierItem::item_properties_of(int id,
                                                 const std::vector<std::string>& names) const {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        // The root has a single property, which marks it as a node with children; a request for
        // "label" on id 0 gives an empty dictionary.
        if (wanted(names, "children-display")) {
            g_variant_builder_add(&properties, "{sv}", "children-display",
                                  g_variant_new_string("submenu"));
        }
    } else {
        const TrayMenuItem& item = m_options.menu[static_cast<std::size_t>(id - 1)];
        // Names that the item does not have are left out without an error. get_property relies on
        // that to recognise an unknown property.
        if (wanted(names, "type")) {
            g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("standard"));
        }
        if (wanted(names, "label")) {
            g_variant_builder_add(&properties, "{sv}", "label",
                                  g_variant_new_string(menu_label(item.label).c_str()));
        }
        if (wanted(names, "enabled")) {
            g_variant_builder_add(&properties, "{sv}", "enabled",
                                  g_variant_new_boolean(static_cast<gboolean>(item.enabled)));
        }
        if (wanted(names, "visible")) {
            g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
    }
    return g_variant_builder_end(&properties);
}

// The root calls itself once for each of its items, which call nothing, so
// the menu is never more than two levels deep.
// NOLINTNEXTLINE(misc-no-recursion)
GVariant* StatusNotifierItem::layout_of(int id, int depth,
                                        const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Depth 0 asks for the node alone, 1 for its direct children, and -1 for everything. With -1
    // an item is called with -2, which does not matter, because an id other than 0 never looks for
    // children.
    if (id == 0 && depth != 0) {
        for (int child = 1; child <= static_cast<int>(m_options.menu.size()); ++child) {
            g_variant_builder_add(&children, "v", layout_of(child, depth - 1, names));
        }
    }
    // The "av" in the format takes the address of the builder and ends it, so children needs no
    // g_variant_builder_end. "@a{sv}" takes over the floating dictionary.
    return g_variant_new("(i@a{sv}av)", id, item_properties_of(id, names), &children);
}

namespace {

// Answering uses up the invocation, and each call must be answered exactly once, so callers return
// right after this.
void refuse_unknown_id(GDBusMethodInvocation* invocation, int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item %d", id);
}

// The ids of an "ai" argument.
std::vector<gint32> id_list(GVariant* ids) {
    gsize count = 0;
    // Gives a pointer into the variant's memory, not a copy, and sets count to the number of
    // elements rather than bytes.
    const auto* raw =
        static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    // The braces pick the vector's range constructor, as pointers do not convert to gint32. An
    // empty array gives an empty range.
    return {raw, raw + count};
}

}  // namespace

void StatusNotifierItem::get_layout(GDBusConnection* /*connection*/, GVariant* parameters,
                                    GDBusMethodInvocation* invocation) {
    gint32 parent = 0;
    gint32 depth = -1;
    g_autoptr(GVariant) names_variant = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names_variant);
    if (!is_menu_id(parent)) {
        refuse_unknown_id(invocation, parent);
        return;
    }
    // An empty list of names passes through here unchanged and makes item_properties_of include
    // everything.
    auto names = string_list(names_variant);
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(u@(ia{sv}av))", k_layout_revision, layout_of(parent, depth, names)));
}

void StatusNotifierItem::get_group_properties(GDBusConnection* /*connection*/, GVariant* parameters,
                                              GDBusMethodInvocation* invocation) {
    g_autoptr(GVariant) ids_variant = nullptr;
    g_autoptr(GVariant) names_variant = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids_variant, &names_variant);
    auto names = string_list(names_variant);
    std::vector<gint32> ids = id_list(ids_variant);
    if (ids.empty()) {
        // No ids asks for every item.
        for (int id = 0; id <= static_cast<int>(m_options.menu.size()); ++id) {
            ids.push_back(id);
        }
    }
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    for (const gint32 id : ids) {
        // The reply has no place for errors, so ids that do not exist are skipped and the host
        // gets the rest.
        if (is_menu_id(id)) {
            g_variant_builder_add(&result, "(i@a{sv})", id, item_properties_of(id, names));
        }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
}

void StatusNotifierItem::get_property(GDBusConnection* /*connection*/, GVariant* parameters,
                                      GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    const char* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    if (!is_menu_id(id)) {
        refuse_unknown_id(invocation, id);
        return;
    }
    // Asks for a dictionary with the one name and looks it up, so the values come from the same
    // place as in the layout. The result is floating and must be sunk before g_autoptr may release
    // it.
    g_autoptr(GVariant) properties = g_variant_ref_sink(item_properties_of(id, {property}));
    g_autoptr(GVariant) value = g_variant_lookup_value(properties, property, nullptr);
    if (value == nullptr) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "menu item %d has no property %s", id, property);
        return;
    }
    // "(v)" wraps the value and takes its own reference, so the g_autoptr can still drop the one
    // from the lookup.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

void StatusNotifierItem::event(GDBusConnection* connection, GVariant* parameters,
                               GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    const char* name = nullptr;
    g_autoptr(GVariant) data = nullptr;
    guint32 timestamp = 0;
    g_variant_get(parameters, "(i&svu)", &id, &name, &data, &timestamp);
    if (!is_menu_id(id)) {
        refuse_unknown_id(invocation, id);
        return;
    }
    // name points into parameters, which belong to the invocation, and answering gives the
    // invocation away. The copy keeps the text valid for menu_event below.
    const std::string event_id = name;
    // The reply goes out before the handler runs: "quit" ends the process.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    menu_event(id, event_id.c_str());
}

void StatusNotifierItem::event_group(GDBusConnection* connection, GVariant* parameters,
                                     GDBusMethodInvocation* invocation) {
    g_autoptr(GVariant) events = nullptr;
    g_variant_get(parameters, "(@a(isvu))", &events);
    // Collected first and run later, because the reply must list all refused ids and also has to
    // leave before the first handler starts. Order is kept, so handlers run in the order the host
    // sent.
    std::vector<std::pair<int, std::string>> accepted;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, events);
    gint32 id = 0;
    const char* event = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event, &data, &timestamp) != 0) {
        // The iterator hands out a new reference for "v" in each round, and the data is not used,
        // so it is released at once. The "&s" text is merely borrowed and must not be freed.
        g_variant_unref(data);
        if (is_menu_id(id)) {
            accepted.emplace_back(id, event);
        } else {
            // If a host sends the ids 1, 99 and 2 to a menu of two items, 99 goes into the reply
            // and the clicks on 1 and 2 still take effect.
            g_variant_builder_add(&errors, "i", id);
        }
    }
    // As for a single event, the reply goes out before any handler runs.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    for (const auto& [accepted_id, accepted_event] : accepted) {
        menu_event(accepted_id, accepted_event.c_str());
    }
}

void StatusNotifierItem::about_to_show(GDBusConnection* /*connection*/, GVariant* parameters,
                                       GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    // The root is a valid id here too, as hosts announce the opening of the whole menu with id 0.
    if (!is_menu_id(id)) {
        refuse_unknown_id(invocation, id);
        return;
    }
    // The menu never changes, so the host's copy is always current.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

void StatusNotifierItem::about_to_show_group(GDBusConnection* /*connection*/, GVariant* parameters,
                                             GDBusMethodInvocation* invocation) {
    g_autoptr(GVariant) ids_variant = nullptr;
    g_variant_get(parameters, "(@ai)", &ids_variant);
    GVariantBuilder updates;
    GVariantBuilder errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Known ids add nothing to either list, because no update is ever needed; updates thus goes
    // out empty, and errors holds the ids that do not exist.
    for (const gint32 id : id_list(ids_variant)) {
        if (!is_menu_id(id)) {
            g_variant_builder_add(&errors, "i", id);
        }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
}

void StatusNotifierItem::on_menu_call(GDBusConnection* connection, const char* /*sender*/,
                                      const char* /*path*/, const char* /*interface*/,
                                      const char* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer self) {
    using MenuMethod =
        void (StatusNotifierItem::*)(GDBusConnection*, GVariant*, GDBusMethodInvocation*);
    // Built on the first call and shared by all icons, as member pointers are not tied to an
    // object. Its handlers have one signature, so each can be called in the same way; each of them
    // must answer the invocation.
    static const std::map<std::string, MenuMethod, std::less<>> methods = {
        {"GetLayout", &StatusNotifierItem::get_layout},
        {"GetGroupProperties", &StatusNotifierItem::get_group_properties},
        {"GetProperty", &StatusNotifierItem::get_property},
        {"Event", &StatusNotifierItem::event},
        {"EventGroup", &StatusNotifierItem::event_group},
        {"AboutToShow", &StatusNotifierItem::about_to_show},
        {"AboutToShowGroup", &StatusNotifierItem::about_to_show_group},
    };
    // std::less<> lets the map compare its keys with a string_view, so no std::string is created
    // for the lookup.
    const auto found = methods.find(std::string_view(method));
    if (found == methods.end()) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
        return;
    }
    auto* item = static_cast<StatusNotifierItem*>(self);
    (item->*(found->second))(connection, parameters, invocation);
}

GVariant* StatusNotifierItem::on_menu_property(GDBusConnection* /*connection*/,
                                               const char* /*sender*/, const char* /*path*/,
                                               const char* /*interface*/, const char* property,
                                               GError** error, gpointer /*self*/) {
    const std::string_view name = property;
    // These answers are the same for all icons, which is why the item pointer is not needed.
    if (name == "Version") {
        return g_variant_new_uint32(3);
    }
    if (name == "TextDirection") {
        return g_variant_new_string("ltr");
    }
    if (name == "Status") {
        return g_variant_new_string("normal");
    }
    if (name == "IconThemePath") {
        // The length 0 gives an empty "as" array and lets the null pointer pass; a length of -1
        // would make GLib read a null-terminated list from it.
        return g_variant_new_strv(nullptr, 0);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

}  // namespace shell::gtk

namespace shell {

// Sets the size and the pixels together, since check_tray_options refuses options where they
// disagree. The pixels are copied, so the image may go afterwards.
void set_tray_icon(TrayOptions& options, const RgbaImage& image) {
    options.icon_width = image.width;
    options.icon_height = image.height;
    options.icon_rgba.assign(image.rgba.begin(), image.rgba.end());
}

// Returns an error only for options that are wrong in themselves. A missing bus or a failed export
// is logged and counts as success, so the program still starts without this icon.
Result<void> add_tray(AppHandle& app, TrayOptions options) {
    if (auto ok = gtk::check_tray_options(options); !ok) {
        return ok;
    }
    // The icon stays for the life of the process; it is never destroyed, so
    // nothing of it runs after the main loop has gone.
    static auto* icons = new std::vector<std::unique_ptr<gtk::StatusNotifierItem>>();
    static auto* classic_icons = new std::vector<std::unique_ptr<gtk::ClassicTrayIcon>>();

    // Where the panel hosts no StatusNotifierItem the classic system tray
    // shows the icon, until a host takes the item (and again when it goes).
    // It is shown once the bus has said that no host is there, so a desktop
    // with both kinds of tray never sees it.
    gtk::ClassicTrayIcon* classic = nullptr;
    if (gtk::ClassicTrayIcon::display_supports_it()) {
        // The options are passed by name here and moved only into the StatusNotifierItem further
        // down; the other order would hand over emptied options.
        classic_icons->push_back(std::make_unique<gtk::ClassicTrayIcon>(app, options));
        // The bare pointer stays valid when the vector grows, because growth moves the unique_ptr
        // and not the icon it points to. The callback below keeps this pointer for good.
        classic = classic_icons->back().get();
    }

    // Without a session bus there is no StatusNotifierItem host to be in;
    // the program, and with it the bells, goes on without that icon. Each
    // icon has a connection of its own, so its objects sit at the paths that
    // hosts look for whatever else the process exports, and a lost bus ends
    // only the icon, never the program.
    g_autoptr(GError) error = nullptr;
    // A missing address and a failed connection share the same error and the same branch below:
    // without an address the connection is not attempted, so error is set by at most one of them.
    g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_autoptr(GDBusConnection) bus =
        address != nullptr
            ? g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &error)
            : nullptr;
    if (bus == nullptr) {
        // No StatusNotifierItem will exist to report a host, so the classic icon is shown directly
        // instead of through the callback.
        if (classic != nullptr) {
            classic->show();
        }
        const ShellMessages& messages = app.context().messages;
        platform::log_error(
            (classic != nullptr ? messages.tray_classic_only : messages.tray_without_bus) + ": " +
            (error != nullptr ? error->message : ""));
        return {};
    }
    // The process id keeps the names of two running programs apart, the counter those of two icons
    // in one: process 4242 gets org.kde.StatusNotifierItem-4242-1 and then -2. Without it the
    // second icon would fail at RequestName.
    static std::atomic<unsigned> counter = 0;
    std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                       std::to_string(++counter);
    // The item holds a reference of its own on bus, so the one released at the end of this
    // function does not close the connection. options and name are moved from and must not be used
    // after this.
    auto item = gtk::StatusNotifierItem::create(bus, app, std::move(options), std::move(name),
                                                app.context().identifier);
    if (!item) {
        if (classic != nullptr) {
            classic->show();
        }
        platform::log_error(app.context().messages.tray_not_shown + ": " + item.error());
        return {};
    }
    // Set after create has already started the watch. No report is lost by that if this runs on
    // the main loop's thread, as the watch reports through the loop, which cannot turn before this
    // function returns.
    if (classic != nullptr) {
        (*item)->set_on_host_change([classic](bool hosted) {
            if (hosted) {
                classic->hide();
            } else {
                classic->show();  // which says so when no tray takes it either
            }
        });
    } else {
        // No display that can hold a classic icon: without a host the icon
        // shows nowhere, and the log says so each time that comes about.
        (*item)->set_on_host_change([line = app.context().messages.tray_nowhere](bool hosted) {
            if (!hosted) {
                platform::log_error(line);
            }
        });
    }
    // Only the unique_ptr moves; the item stays at its address, which matters because GDBus holds
    // that address as user data for its callbacks.
    icons->push_back(std::move(*item));
    return {};
}

}  // namespace shell
