// The tray icon on a private session bus, with the test as the desktop's
// StatusNotifierWatcher and notification-area host.

#include "../../src/shell/gtk/tray_sni.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "shell/tray.hpp"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// GDBus checks incoming calls against this description before they reach the handlers of Desktop,
// so a method or property added here needs handling there. The signals are only declared;
// set_host() emits them.
constexpr const char* k_watcher_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

// Runs the test thread's main context, where the item answers its calls,
// until the condition holds or two seconds have passed.
bool pump_until(const std::function<bool()>& done) {
    // The condition is tested before the clock and before any loop iteration, so one that already
    // holds returns true at once. The iterations do not block, because a blocking one could sleep
    // past the deadline when no event arrives.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Built on pump_until, so its two-second limit applies here as well: 50 or 100 ms are kept in
// full, but three seconds would end after two.
void pump_for(std::chrono::milliseconds time) {
    auto until = std::chrono::steady_clock::now() + time;
    pump_until([&] { return std::chrono::steady_clock::now() > until; });
}

// Opens a connection of its own instead of the process's shared one, so the tray and the desktop
// are two separate peers on the bus with different unique names. The caller owns the result, which
// is null if connecting fails.
GDBusConnection* connect_to(const char* address) {
    return g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// A second connection to the private bus: the desktop's side.
class Desktop {
public:
    explicit Desktop(const char* address)
        : m_bus(connect_to(address)),
          m_node(g_dbus_node_info_new_for_xml(k_watcher_xml, nullptr)) {}

    ~Desktop() {
        // The registered object calls back with a pointer to this Desktop, so it has to be taken
        // off the bus before the members go.
        stop_watcher();
        g_dbus_node_info_unref(m_node);
        g_object_unref(m_bus);
    }

    // Not copyable: the bus holds the address of this object, and the destructor releases
    // references that a copy would release again.
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    void start_watcher() {
        static const GDBusInterfaceVTable vtable = {
            &Desktop::on_register, &Desktop::on_property, nullptr, {}};
        // The object is put on the bus before the name is requested, so a tray that reacts to the
        // name finds something there to answer it. The setter in the table is null because the
        // interface has no writable property.
        m_registration = g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher",
                                                           m_node->interfaces[0], &vtable, this,
                                                           nullptr, nullptr);
        m_owner = g_bus_own_name_on_connection(m_bus, "org.kde.StatusNotifierWatcher",
                                               G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                               nullptr, nullptr);
    }

    void stop_watcher() {
        // An id of 0 means there is nothing to undo, so a second stop does nothing. The destructor
        // relies on that after a test has stopped the watcher itself. Giving up the name is what
        // tells other connections that the watcher is gone.
        if (m_owner != 0) {
            g_bus_unown_name(m_owner);
            m_owner = 0;
        }
        if (m_registration != 0) {
            g_dbus_connection_unregister_object(m_bus, m_registration);
            m_registration = 0;
        }
    }

    [[nodiscard]] const std::vector<std::string>& registered() const { return m_registered; }

    // Whether a host shows the watcher's items; a change is signalled.
    void set_host(bool registered) {
        // Before the watcher runs, this only stores the flag, which on_property() hands out when
        // asked later. While it runs, a repeated value is dropped, so a signal always stands for a
        // real change.
        if (registered == m_host && m_registration != 0) {
            return;
        }
        m_host = registered;
        if (m_registration != 0) {
            // The null destination makes this a broadcast, so the tray gets it only if it has
            // subscribed to the signal.
            g_dbus_connection_emit_signal(
                m_bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered",
                nullptr, nullptr);
        }
    }

    bool wait_for_registrations(std::size_t count) {
        // Counts registrations since this Desktop was made, not since the last start of the
        // watcher: after one restart a test waits for 2, not 1.
        return pump_until([&] { return m_registered.size() >= count; });
    }

    // Calls the item or its menu and runs the main loop until the answer
    // is in; the answer, or the error's text.
    struct Answer {
        GVariant* value = nullptr;
        std::string error;
        Answer() = default;
        Answer(const Answer&) = delete;
        Answer& operator=(const Answer&) = delete;
        // Owns the reply and drops its reference here. Copying is switched off because two copies
        // would release the same reference; that is why call() fills in an Answer it is given.
        ~Answer() {
            if (value != nullptr) {
                g_variant_unref(value);
            }
        }
    };

    // The item answers on this same thread, from the same main context. A synchronous call would
    // block the thread that has to answer it, so the call is sent asynchronously and the loop runs
    // until the reply is in.
    void call(Answer& answer, const char* path, const char* interface, const char* method,
              GVariant* parameters) {
        bool done = false;
        struct Pending {
            Answer* answer;
            bool* done;
        } pending{&answer, &done};
        // The destination is the service name that registered last, so a test has to wait for a
        // registration before it calls the item. The reply type is left open and each test unpacks
        // its own.
        g_dbus_connection_call(
            m_bus, m_registered.empty() ? "" : m_registered.back().c_str(), path, interface, method,
            parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                GError* error = nullptr;
                // On failure the result is null and the error is set, so a test can tell a refused
                // call from an empty reply by looking at value and prints error for the reason.
                pending->answer->value =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (error) {
                    pending->answer->error = error->message;
                    g_error_free(error);
                }
                *pending->done = true;
            },
            &pending);
        pump_until([&] { return done; });
    }

    GVariant* item_property(Answer& answer, const char* name) {
        // Properties are read through the standard D-Bus properties interface, whose Get answers
        // with the value boxed in a one-element tuple.
        call(answer, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (answer.value == nullptr) {
            return nullptr;
        }
        GVariant* value = nullptr;
        // Unboxing gives a new reference that the caller has to release, which is why the tests
        // hold the result in a g_autoptr. The Answer still owns the outer tuple.
        g_variant_get(answer.value, "(v)", &value);
        return value;
    }

private:
    static void on_register(GDBusConnection* /*connection*/, const char* /*sender*/,
                            const char* /*path*/, const char* /*interface*/, const char* /*method*/,
                            GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer self) {
        // The pointer is borrowed from the parameters and ends with them; storing it as a
        // std::string makes the copy that lasts.
        const char* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        static_cast<Desktop*>(self)->m_registered.emplace_back(service);
        // A null result is sent as an empty reply. The tray is waiting for one, since the method
        // declares no output but is still a call.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // The property's name can be ignored because the interface declares just this one.
    static GVariant* on_property(GDBusConnection* /*connection*/, const char* /*sender*/,
                                 const char* /*path*/, const char* /*interface*/,
                                 const char* /*property*/, GError** /*error*/, gpointer self) {
        return g_variant_new_boolean(static_cast<Desktop*>(self)->m_host ? TRUE : FALSE);
    }

    GDBusConnection* m_bus;
    GDBusNodeInfo* m_node;
    guint m_registration = 0;
    guint m_owner = 0;
    // A host is present unless a test says otherwise, so starting the watcher is normally enough
    // for the icon to count as shown.
    bool m_host = true;
    // Restarting the watcher does not clear this list, which lets a test compare the names of two
    // registrations.
    std::vector<std::string> m_registered;
};

// Filled through references that the tray's callbacks hold, so it has to live longer than the tray
// that was given them.
struct Recorded {
    std::vector<shell::TrayIconEvent> icon_events;
    std::vector<std::string> menu_events;
};

// A two-pixel picture whose channels are all different, so that a swapped
// channel shows.
constexpr auto k_rgba =
    std::to_array<std::uint8_t>({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});

shell::TrayOptions options_for(Recorded& recorded) {
    shell::TrayOptions options;
    shell::set_tray_icon(options, shell::RgbaImage{2, 1, k_rgba});
    options.tooltip = "RirizeZori";
    // The menu protocol numbers these from 1 in this order, with 0 for the root: 1 is open, 2 is
    // quit and 3 is mute, which is disabled. The tests below use these numbers. The underscore in
    // the last label is there to check escaping.
    options.menu = {{"open", "Aç", true}, {"quit", "Kapat", true}, {"mute", "Ses_siz", false}};
    options.on_icon_event = [&recorded](shell::AppHandle&, const shell::TrayIconEvent& event) {
        recorded.icon_events.push_back(event);
    };
    options.on_menu_event = [&recorded](shell::AppHandle&, const std::string& id) {
        recorded.menu_events.push_back(id);
    };
    return options;
}

// A private bus for each test, with the program's tray on a connection of
// its own and the desktop on another.
class ShellTray : public testing::Test {
protected:
    ShellTray() : m_bus(g_test_dbus_new(G_TEST_DBUS_NONE)) {
        // The bus has to run before its address can be read. Starting it also points
        // DBUS_SESSION_BUS_ADDRESS at it, so code that looks up the session bus by itself ends up
        // here too.
        g_test_dbus_up(m_bus);
        m_item_bus = connect_to(g_test_dbus_get_bus_address(m_bus));
        m_desktop = std::make_unique<Desktop>(g_test_dbus_get_bus_address(m_bus));
    }
    ~ShellTray() override {
        // Taken down from the users to the bus: the item uses m_item_bus, so it goes before that
        // connection is closed, and the daemon is stopped only after both connections are gone.
        m_item.reset();
        m_desktop.reset();
        g_dbus_connection_close_sync(m_item_bus, nullptr, nullptr);
        g_object_unref(m_item_bus);
        g_test_dbus_down(m_bus);
        g_object_unref(m_bus);
    }

    Desktop& desktop() { return *m_desktop; }

    void add_tray() {
        // Makes the item directly on the test's connection, which leaves out the choice between
        // kinds of tray that shell::add_tray makes.
        auto item = shell::gtk::StatusNotifierItem::create(
            m_item_bus, m_app, options_for(m_recorded), "org.kde.StatusNotifierItem-test-1",
            "com.sodrin.zil");
        ASSERT_TRUE(item) << item.error();
        m_item = std::move(*item);
    }

    GTestDBus* m_bus;
    GDBusConnection* m_item_bus;
    std::unique_ptr<Desktop> m_desktop;
    tz_test::FakeApp m_app;
    Recorded m_recorded;
    std::unique_ptr<shell::gtk::StatusNotifierItem> m_item;
};

TEST_F(ShellTray, RegistersWithTheWatcherAndShowsItsPictureAndTooltip) {
    desktop().start_watcher();
    // Owning a name takes a trip over the bus. This pause lets it finish, so the test covers a
    // watcher that was there before the tray.
    pump_for(std::chrono::milliseconds(50));
    add_tray();
    ASSERT_TRUE(desktop().wait_for_registrations(1));
    EXPECT_THAT(desktop().registered()[0], StartsWith("org.kde.StatusNotifierItem-"));

    Desktop::Answer tip_answer;
    g_autoptr(GVariant) tooltip = desktop().item_property(tip_answer, "ToolTip");
    ASSERT_TRUE(tooltip) << tip_answer.error;
    const char* title = nullptr;
    // The tooltip is a structure of icon name, pictures, title and text, so child 2 is the title.
    // The string is borrowed from the variant and valid as long as that is.
    g_variant_get_child(tooltip, 2, "&s", &title);
    EXPECT_STREQ(title, "RirizeZori");

    // ARGB32 in network byte order: A, R, G, B for each pixel.
    Desktop::Answer pixmap_answer;
    g_autoptr(GVariant) pixmaps = desktop().item_property(pixmap_answer, "IconPixmap");
    ASSERT_TRUE(pixmaps) << pixmap_answer.error;
    ASSERT_EQ(g_variant_n_children(pixmaps), 1U);
    gint32 width = 0;
    gint32 height = 0;
    g_autoptr(GVariant) bytes = nullptr;
    // One picture is its width, its height and its bytes; the "@" takes the byte array out as a
    // variant of its own and does not copy it element by element.
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    gsize size = 0;
    // The pointer leads into the variant's own memory, and size is counted in elements of one
    // byte. Two pixels of four channels make 8. The first pixel, 11 22 33 44 as RGBA, must arrive
    // as 44 11 22 33.
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    EXPECT_THAT(std::vector<std::uint8_t>(data, data + size),
                ElementsAre(0x44, 0x11, 0x22, 0x33, 0x88, 0x55, 0x66, 0x77));

    // A left click activates; the menu is the host's, on the other button.
    Desktop::Answer menu_answer;
    Desktop::Answer is_menu_answer;
    g_autoptr(GVariant) menu = desktop().item_property(menu_answer, "Menu");
    g_autoptr(GVariant) is_menu = desktop().item_property(is_menu_answer, "ItemIsMenu");
    ASSERT_TRUE(menu && is_menu);
    // The later tests send their menu calls to this same path.
    EXPECT_STREQ(g_variant_get_string(menu, nullptr), "/MenuBar");
    EXPECT_FALSE(g_variant_get_boolean(is_menu));
}

TEST_F(ShellTray, RegistersWhenAWatcherComesLaterAndAgainAfterItRestarts) {
    add_tray();
    // Whether a host shows the item, as the classic tray icon is told it.
    std::vector<bool> hosted;
    m_item->set_on_host_change([&hosted](bool now) { hosted.push_back(now); });
    // No watcher: told at once that nobody shows the item.
    ASSERT_TRUE(pump_until([&] { return hosted.size() == 1; }));
    EXPECT_TRUE(desktop().registered().empty());

    desktop().start_watcher();
    ASSERT_TRUE(desktop().wait_for_registrations(1));
    ASSERT_TRUE(pump_until([&] { return hosted.size() == 2; }));

    desktop().stop_watcher();
    ASSERT_TRUE(pump_until([&] { return hosted.size() == 3; }));
    desktop().start_watcher();
    ASSERT_TRUE(desktop().wait_for_registrations(2));
    // After the restart the item registers under the name it had before, so the new watcher can
    // reach it at the same address.
    EXPECT_EQ(desktop().registered()[1], desktop().registered()[0]);
    ASSERT_TRUE(pump_until([&] { return hosted.size() == 4; }));
    // One entry for each change and no repeats: no watcher, watcher up, watcher gone, watcher
    // back.
    EXPECT_THAT(hosted, ElementsAre(false, true, false, true));
}

TEST_F(ShellTray, IsHostedOnlyWhileTheWatcherHasAHost) {
    // Set before the watcher starts, so no signal goes out and the tray can learn of the missing
    // host only by reading the property.
    desktop().set_host(false);
    desktop().start_watcher();
    add_tray();
    std::vector<bool> hosted;
    m_item->set_on_host_change([&hosted](bool now) { hosted.push_back(now); });
    ASSERT_TRUE(desktop().wait_for_registrations(1));
    // Registered, but nobody shows it: the classic tray keeps the icon.
    ASSERT_TRUE(pump_until([&] { return hosted.size() == 1; }));

    // The watcher keeps its name from here on, so both changes reach the tray through the host
    // signals alone.
    desktop().set_host(true);
    ASSERT_TRUE(pump_until([&] { return hosted.size() == 2; }));
    desktop().set_host(false);
    ASSERT_TRUE(pump_until([&] { return hosted.size() == 3; }));
    EXPECT_THAT(hosted, ElementsAre(false, true, false));
}

struct MenuEntry {
    int id;
    std::string label;
    bool enabled;
    bool has_shortcut;
};

std::vector<MenuEntry> children_of(GVariant* layout) {
    std::vector<MenuEntry> entries;
    // A layout node is its id, its properties and its children, at 0, 1 and 2. The children are an
    // array of boxed variants, so each has to be unwrapped before it can be read as a node.
    g_autoptr(GVariant) children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
        g_autoptr(GVariant) child = g_variant_get_variant(boxed);
        MenuEntry entry{};
        g_variant_get_child(child, 0, "i", &entry.id);
        g_autoptr(GVariant) properties = g_variant_get_child_value(child, 1);
        // Stays empty if the node has no label, because a failed lookup leaves the variable as it
        // was.
        const char* label = "";
        g_variant_lookup(properties, "label", "&s", &label);
        entry.label = label;
        entry.enabled = true;  // the protocol's default when left out
        g_variant_lookup(properties, "enabled", "b", &entry.enabled);
        entry.has_shortcut = g_variant_lookup_value(properties, "shortcut", nullptr) != nullptr;
        entries.push_back(entry);
    }
    return entries;
}

TEST_F(ShellTray, ServesItsMenuOverDbusmenu) {
    desktop().start_watcher();
    add_tray();
    ASSERT_TRUE(desktop().wait_for_registrations(1));

    Desktop::Answer whole;
    // Parent 0 is the root, depth -1 asks for all levels, and an empty list of names asks for all
    // properties.
    desktop().call(whole, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    ASSERT_TRUE(whole.value) << whole.error;
    // Child 0 of the reply is the revision number of the menu; the layout itself is child 1.
    g_autoptr(GVariant) layout = g_variant_get_child_value(whole.value, 1);
    auto entries = children_of(layout);
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].label, "Aç");
    EXPECT_EQ(entries[1].label, "Kapat");
    // A literal underscore is not a mnemonic mark.
    EXPECT_EQ(entries[2].label, "Ses__siz");
    EXPECT_TRUE(entries[0].enabled && entries[1].enabled);
    EXPECT_FALSE(entries[2].enabled);
    for (const auto& entry : entries) {
        EXPECT_FALSE(entry.has_shortcut) << entry.label;
    }

    // Depth 0 is the root alone.
    Desktop::Answer root;
    desktop().call(root, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                   g_variant_new("(ii@as)", 0, 0, g_variant_new_strv(nullptr, 0)));
    ASSERT_TRUE(root.value) << root.error;
    g_autoptr(GVariant) root_layout = g_variant_get_child_value(root.value, 1);
    // The root still answers with its own node, but its list of children has to be empty although
    // the menu has three items.
    EXPECT_TRUE(children_of(root_layout).empty());

    // Asked for labels only, the host gets labels only.
    const auto label_only = std::to_array<const char*>({"label"});
    Desktop::Answer group;
    // Asks for item 2, which exists, and item 77, which does not. The unknown id is left out of
    // the reply without an error, so one entry is expected.
    desktop().call(group, "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties",
                   g_variant_new("(@ai@as)",
                                 g_variant_new_fixed_array(G_VARIANT_TYPE_INT32,
                                                           std::array<gint32, 2>{2, 77}.data(), 2,
                                                           sizeof(gint32)),
                                 g_variant_new_strv(label_only.data(), label_only.size())));
    ASSERT_TRUE(group.value) << group.error;
    g_autoptr(GVariant) items = g_variant_get_child_value(group.value, 0);
    ASSERT_EQ(g_variant_n_children(items), 1U);
    gint32 id = 0;
    g_autoptr(GVariant) properties = nullptr;
    g_variant_get_child(items, 0, "(i@a{sv})", &id, &properties);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(g_variant_n_children(properties), 1U);

    Desktop::Answer missing;
    // An unknown parent, in contrast to an unknown id in a group, is an error for the whole call.
    desktop().call(missing, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                   g_variant_new("(ii@as)", 9, -1, g_variant_new_strv(nullptr, 0)));
    EXPECT_THAT(missing.error, HasSubstr("no menu item 9"));

    Desktop::Answer about;
    desktop().call(about, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow",
                   g_variant_new("(i)", 0));
    ASSERT_TRUE(about.value) << about.error;
    // Starts as TRUE so that the check below passes only if the reply really said false.
    gboolean need_update = TRUE;
    g_variant_get(about.value, "(b)", &need_update);
    EXPECT_FALSE(need_update);
}

TEST_F(ShellTray, HandsClicksOfTheIconAndOfEnabledItemsToTheProgram) {
    desktop().start_watcher();
    add_tray();
    ASSERT_TRUE(desktop().wait_for_registrations(1));
    const char* item = "org.kde.StatusNotifierItem";
    const char* menu = "com.canonical.dbusmenu";
    // Sends one menu event and gives back the error text, which is empty when the call was
    // accepted. Accepted does not mean passed on to the program; that shows in m_recorded.
    auto event = [&](int id, const char* name) {
        Desktop::Answer answer;
        desktop().call(answer, "/MenuBar", menu, "Event",
                       g_variant_new("(isvu)", id, name, g_variant_new_string(""), 0U));
        return answer.error;
    };

    // Hovering is accepted but is no choice of the item, so it must not appear among the recorded
    // events.
    EXPECT_EQ(event(1, "hovered"), "");
    EXPECT_EQ(event(2, "clicked"), "");
    EXPECT_EQ(event(3, "clicked"), "");  // disabled
    EXPECT_THAT(event(4, "clicked"), HasSubstr("no menu item 4"));
    Desktop::Answer group;
    // A group with one known and one unknown item. The good click is still delivered, and the
    // reply lists the ids that were not found, so only 8 comes back. The comma before the last
    // bracket makes this a tuple of one element, as the method's signature requires.
    desktop().call(group, "/MenuBar", menu, "EventGroup",
                   g_variant_new_parsed("([(1, 'clicked', <''>, uint32 0), "
                                        "(8, 'clicked', <''>, uint32 0)],)"));
    ASSERT_TRUE(group.value) << group.error;
    g_autoptr(GVariant) errors = g_variant_get_child_value(group.value, 0);
    ASSERT_EQ(g_variant_n_children(errors), 1U);
    gint32 bad = 0;
    g_variant_get_child(errors, 0, "i", &bad);
    EXPECT_EQ(bad, 8);
    // "quit" comes from the single click on item 2 and "open" from the group. The hover on item 1
    // and the click on the disabled item 3 left nothing.
    EXPECT_THAT(m_recorded.menu_events, ElementsAre("quit", "open"));

    for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
        Desktop::Answer answer;
        desktop().call(answer, "/StatusNotifierItem", item, method, g_variant_new("(ii)", 10, 20));
        EXPECT_EQ(answer.error, "") << method;
    }
    using Event = shell::TrayIconEvent;
    ASSERT_EQ(m_recorded.icon_events.size(), 3U);
    // In the order of the calls above: Activate is the left button, SecondaryActivate the middle
    // one and ContextMenu the right one. The host sends no press and release, so each call arrives
    // as one click with the button up, at the position the host gave.
    const auto buttons = std::to_array<Event::Button>(
        {Event::Button::left, Event::Button::middle, Event::Button::right});
    for (std::size_t i = 0; i < 3; ++i) {
        const Event& got = m_recorded.icon_events[i];
        EXPECT_EQ(got.button, buttons[i]) << i;
        EXPECT_EQ(got.kind, Event::Kind::click);
        EXPECT_EQ(got.state, Event::ButtonState::up);
        EXPECT_EQ(got.x, 10);
        EXPECT_EQ(got.y, 20);
    }
}

TEST_F(ShellTray, RefusesOptionsThatCannotMakeAnIcon) {
    struct Case {
        const char* what;
        // Breaks one thing in options that are otherwise valid, so the error can come only from
        // that defect. The options are built anew for each case.
        std::function<void(shell::TrayOptions&)> spoil;
        const char* error;
    };
    const auto cases = std::to_array<Case>({
        {"no picture", [](auto& o) { o.icon_rgba.clear(); }, "no picture"},
        {"short picture", [](auto& o) { o.icon_rgba.pop_back(); }, "not 2x1 RGBA pixels"},
        {"item without id", [](auto& o) { o.menu[1].id.clear(); }, "has no id"},
        {"one id twice", [](auto& o) { o.menu[2].id = "open"; }, "the id open twice"},
    });
    for (const auto& test : cases) {
        auto options = options_for(m_recorded);
        test.spoil(options);
        auto added = shell::add_tray(m_app, std::move(options));
        ASSERT_FALSE(added) << test.what;
        EXPECT_THAT(added.error(), HasSubstr(test.error)) << test.what;
    }
}

// Standard error of the process goes to a file while it lives, so that a
// test can wait for a line.
class StderrToFile {
public:
    StderrToFile() : m_saved(dup(STDERR_FILENO)) {
        // Text still buffered belongs to the old destination, so it is written out before the
        // descriptor changes.
        std::fflush(stderr);
        const int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file >= 0) {
            // Replaces descriptor 2 itself, so output from C libraries is caught as well as the
            // program's own. The extra descriptor can be closed at once because descriptor 2 keeps
            // the file open.
            dup2(file, STDERR_FILENO);
            close(file);
        }
    }
    ~StderrToFile() {
        // The reverse order: what is buffered still goes to the file, then the saved descriptor
        // takes its place again.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

    // Reads the file from its start on each call and leaves the redirection in place, so a test
    // can poll it. The capture of the test library ends when its text is fetched.
    [[nodiscard]] std::string text() const {
        std::ifstream in(m_path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    // Has to be declared before m_path, which is built from it; members are initialised in this
    // order.
    tz_test::TempDir m_folder;
    std::filesystem::path m_path = m_folder.path() / "stderr";
    int m_saved;
};

// A bus without a notification area, and no display that could hold a
// classic icon: the icon shows nowhere, and one line of the program's says so.
TEST_F(ShellTray, WithNeitherKindOfTrayOneLineSaysTheIconCannotShow) {
    m_app.edit_context().messages.tray_nowhere = "Simge hiçbir yerde";
    const StderrToFile err;
    // Adding succeeds even here. The line comes only once the loop has run, hence the wait for it
    // below.
    ASSERT_TRUE(shell::add_tray(m_app, options_for(m_recorded)));
    const bool said =
        pump_until([&] { return err.text().find("Simge hiçbir yerde") != std::string::npos; });
    EXPECT_TRUE(said) << "waited for the line that the icon cannot show; standard error held: "
                      << err.text();
    // Gives a second copy of the line time to appear. First and last occurrence at the same place
    // then means it was written once.
    pump_for(std::chrono::milliseconds(100));
    const std::string text = err.text();
    EXPECT_EQ(text.find("Simge hiçbir yerde"), text.rfind("Simge hiçbir yerde")) << text;
}

TEST(ShellTrayWithoutBus, GoesOnWithoutTheIconAndSaysSo) {
    // An address with no socket behind it, so connecting to the session bus fails at once.
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tz-no-bus", 1), 0);
    Recorded recorded;
    tz_test::FakeApp app;
    // The line is the program's own, from its context.
    app.edit_context().messages.tray_without_bus = "Simge yok";
    app.edit_context().messages.tray_classic_only = "Simge yalnız tepside";
    testing::internal::CaptureStderr();
    auto added = shell::add_tray(app, options_for(recorded));
    // The loop has not run since the call, so the line has to be written before add_tray returns.
    const std::string err = testing::internal::GetCapturedStderr();
    // A missing bus costs the icon but is not a failure of the call, so the program can start
    // without a tray.
    EXPECT_TRUE(added) << added.error();
    // GTK has opened no display here, so there is no classic tray either.
    EXPECT_THAT(err, StartsWith("Simge yok: "));
}

}  // namespace
