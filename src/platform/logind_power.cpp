// systemd-logind backend of the power request. logind keeps an inhibitor
// lock for as long as the file descriptor it hands out stays open, so the
// request is held by keeping that descriptor and withdrawn by closing it.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <mutex>
#include <utility>

#include "platform/identity.hpp"
#include "platform/power.hpp"

namespace platform {
namespace {

class LogindPower final : public PowerControl {
public:
    explicit LogindPower(std::string bus_address) : m_bus_address(std::move(bus_address)) {}

    LogindPower(const LogindPower&) = delete;
    LogindPower& operator=(const LogindPower&) = delete;

    ~LogindPower() override { restore_default(); }

    bool keep_system_awake() override {
        const std::scoped_lock lock(m_mutex);
        if (m_inhibitor_fd >= 0) {
            return true;
        }
        GDBusConnection* bus = connect();
        if (bus == nullptr) {
            return false;
        }
        const ProgramIdentity identity = program_identity();
        GUnixFDList* fds = nullptr;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus, "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "Inhibit",
            g_variant_new("(ssss)", "sleep", identity.name.c_str(),
                          identity.keep_awake_reason.c_str(), "block"),
            G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, &error);
        if (reply != nullptr) {
            gint32 handle = -1;
            g_variant_get(reply, "(h)", &handle);
            if (fds != nullptr && handle >= 0 && handle < g_unix_fd_list_get_length(fds)) {
                m_inhibitor_fd = g_unix_fd_list_get(fds, handle, nullptr);
            }
            g_variant_unref(reply);
        }
        g_clear_error(&error);
        g_clear_object(&fds);
        g_object_unref(bus);
        return m_inhibitor_fd >= 0;
    }

    void restore_default() override {
        const std::scoped_lock lock(m_mutex);
        if (m_inhibitor_fd >= 0) {
            close(m_inhibitor_fd);
            m_inhibitor_fd = -1;
        }
    }

private:
    [[nodiscard]] GDBusConnection* connect() const {
        GError* error = nullptr;
        GDBusConnection* bus = nullptr;
        if (m_bus_address.empty()) {
            bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        } else {
            bus = g_dbus_connection_new_for_address_sync(
                m_bus_address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        }
        g_clear_error(&error);
        return bus;
    }

    std::string m_bus_address;
    std::mutex m_mutex;
    int m_inhibitor_fd = -1;
};

}  // namespace

std::unique_ptr<PowerControl> logind_power(std::string bus_address) {
    return std::make_unique<LogindPower>(std::move(bus_address));
}

PowerControl& system_power() {
    static const auto power = logind_power();
    return *power;
}

}  // namespace platform
