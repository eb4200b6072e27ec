#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/identity.hpp"
#include "platform/power.hpp"

namespace {

constexpr const char* k_manager_xml = R"xml(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" name="what" direction="in"/>
      <arg type="s" name="who" direction="in"/>
      <arg type="s" name="why" direction="in"/>
      <arg type="s" name="mode" direction="in"/>
      <arg type="h" name="fd" direction="out"/>
    </method>
  </interface>
</node>)xml";

// A stand-in for systemd-logind on a private bus: it answers Inhibit with the
// write end of a pipe and keeps the read end, so the test can see whether the
// program still holds the lock (the pipe stays open) or released it (EOF).
class LogindStandIn {
public:
    LogindStandIn() : m_bus(g_test_dbus_new(G_TEST_DBUS_NONE)) {
        g_test_dbus_up(m_bus);
        m_address = g_test_dbus_get_bus_address(m_bus);
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        std::atomic<bool> ready = false;
        m_thread = std::thread([this, &ready] {
            g_main_context_push_thread_default(m_context);
            GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
                m_address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_manager_xml, nullptr);
            static const GDBusInterfaceVTable vtable = {
                &LogindStandIn::on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(connection, "/org/freedesktop/login1",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
            GVariant* owned = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0U), nullptr,
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (owned != nullptr) {
                g_variant_unref(owned);
            }
            ready = true;
            g_main_loop_run(m_loop);
            g_dbus_node_info_unref(node);
            g_object_unref(connection);
            g_main_context_pop_thread_default(m_context);
        });
        while (!ready) {
            std::this_thread::yield();
        }
    }

    ~LogindStandIn() {
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
        if (m_held >= 0) {
            close(m_held);
        }
        g_test_dbus_down(m_bus);
        g_object_unref(m_bus);
    }

    [[nodiscard]] const std::string& address() const { return m_address; }

    std::string last_request() {
        const std::scoped_lock lock(m_mutex);
        return m_request;
    }

    // Whether the program still holds the write end of the last lock.
    bool lock_held() {
        const std::scoped_lock lock(m_mutex);
        if (m_held < 0) {
            return false;
        }
        pollfd poll_fd{m_held, POLLIN, 0};
        return poll(&poll_fd, 1, 0) == 0;
    }

private:
    static void on_call(GDBusConnection* /*unused*/, const gchar* /*unused*/,
                        const gchar* /*unused*/, const gchar* /*unused*/, const gchar* /*unused*/,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user) {
        auto* self = static_cast<LogindStandIn*>(user);
        const gchar* what;
        const gchar* who;
        const gchar* why;
        const gchar* mode;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        std::array<int, 2> pipe_ends{};
        if (pipe(pipe_ends.data()) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Failed", "pipe");
            return;
        }
        {
            const std::scoped_lock lock(self->m_mutex);
            self->m_request = std::string(what) + "|" + who + "|" + why + "|" + mode;
            if (self->m_held >= 0) {
                close(self->m_held);
            }
            self->m_held = pipe_ends[0];
        }
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&pipe_ends[1], 1);  // takes the fd
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0),
                                                                fds);
        g_object_unref(fds);
    }

    GTestDBus* m_bus;
    std::string m_address;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_request;
    int m_held = -1;
};

TEST(PlatformLogindPower, HoldsASleepInhibitorUntilRestored) {
    LogindStandIn logind;
    platform::set_program_identity(
        {.name = "Zil", .keep_awake_reason = "Ziller zamanında çalmalı"});
    auto power = platform::logind_power(logind.address());

    ASSERT_TRUE(power->keep_system_awake());
    EXPECT_EQ(logind.last_request(), "sleep|Zil|Ziller zamanında çalmalı|block");
    EXPECT_TRUE(logind.lock_held());

    // A second request keeps the one lock rather than taking another.
    ASSERT_TRUE(power->keep_system_awake());
    EXPECT_TRUE(logind.lock_held());

    power->restore_default();
    // The bus keeps its own copy of the sent descriptor until the reply
    // message is released on its worker thread, so the release is awaited.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (logind.lock_held() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(logind.lock_held());
}

TEST(PlatformLogindPower, WithoutLogindTheRequestFailsQuietly) {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    {
        auto power = platform::logind_power(g_test_dbus_get_bus_address(bus));
        EXPECT_FALSE(power->keep_system_awake());
        power->restore_default();
    }
    g_test_dbus_down(bus);
    g_object_unref(bus);
}

}  // namespace
