// The single-PC version service over real HTTP on a loopback port: what it
// answers, the socket systemd hands it, and which service addresses it
// accepts to listen on.

#include "version_service/service.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace {

struct Answer {
    unsigned status = 0;
    std::string content_type;
    std::string body;
};

// One request through a real client, the main context turning meanwhile so
// the server in this thread can answer it.
Answer request(const std::string& base, const char* method, const std::string& path) {
    SoupSession* session = soup_session_new();
    SoupMessage* message = soup_message_new(method, (base + path.substr(1)).c_str());
    struct Pending {
        GBytes* body = nullptr;
        bool done = false;
    } pending;
    soup_session_send_and_read_async(
        session, message, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<Pending*>(data);
            state->body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
            state->done = true;
        },
        &pending);
    while (!pending.done) {
        g_main_context_iteration(nullptr, TRUE);
    }
    Answer answer;
    answer.status = soup_message_get_status(message);
    const char* type =
        soup_message_headers_get_content_type(soup_message_get_response_headers(message), nullptr);
    answer.content_type = type != nullptr ? type : "";
    if (pending.body != nullptr) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(pending.body, &size));
        answer.body.assign(data, size);
        g_bytes_unref(pending.body);
    }
    g_object_unref(message);
    g_object_unref(session);
    return answer;
}

class VersionService : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LISTEN_PID");
        unsetenv("LISTEN_FDS");
        m_server = soup_server_new(nullptr, nullptr);
        version_service::add_version_handler(m_server, "2.1.0");
    }
    void TearDown() override { g_object_unref(m_server); }

    SoupServer* m_server = nullptr;
};

TEST_F(VersionService, AnswersTheVersionOnItsPathAndRefusesEverythingElse) {
    auto base = version_service::listen(m_server, 0);
    ASSERT_TRUE(base) << base.error();
    ASSERT_TRUE(base->starts_with("http://127.0.0.1:")) << *base;

    const Answer version = request(*base, "GET", "/api/bells/getversion/v2");
    EXPECT_EQ(version.status, 200U);
    EXPECT_EQ(version.content_type, "application/json");
    EXPECT_EQ(nlohmann::json::parse(version.body), nlohmann::json({{"version", "2.1.0"}}));
    // A query does not change the path it asks.
    EXPECT_EQ(request(*base, "GET", "/api/bells/getversion/v2?t=1").status, 200U);

    struct Case {
        const char* method;
        const char* path;
        unsigned status;
    };
    for (const Case& refused :
         {Case{"POST", "/api/bells/getversion/v2", 405},
          Case{"DELETE", "/api/bells/getversion/v2", 405},
          Case{"GET", "/api/bells/getversion/v1", 404},
          Case{"GET", "/api/bells/getversion/v2/x", 404}, Case{"GET", "/", 404}}) {
        const Answer answer = request(*base, refused.method, refused.path);
        EXPECT_EQ(answer.status, refused.status) << refused.method << ' ' << refused.path;
        EXPECT_EQ(answer.body.find("2.1.0"), std::string::npos) << refused.path;
    }
}

// systemd hands the listening socket over as descriptor 3; the service
// serves on it instead of opening its own, and only when the hand-over
// names this process.
TEST_F(VersionService, ServesOnTheSocketSystemdHandsOver) {
    GSocket* socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    ASSERT_NE(socket, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
    ASSERT_TRUE(g_socket_bind(socket, any_port, TRUE, nullptr));
    ASSERT_TRUE(g_socket_listen(socket, nullptr));
    g_object_unref(any_port);
    g_object_unref(loopback);
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    const unsigned port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);

    // The socket's own descriptor may be 3 itself: a copy outlives it.
    const int listening = dup(g_socket_get_fd(socket));
    g_object_unref(socket);
    if (listening < 0) {
        FAIL() << "the socket's descriptor cannot be copied";
    }
    const int saved = listening == 3 ? -1 : dup(3);
    if (listening != 3) {
        ASSERT_EQ(dup2(listening, 3), 3);
        close(listening);
    }

    // Meant for another process: the service opens its own port.
    setenv("LISTEN_PID", std::to_string(getpid() + 1).c_str(), 1);
    setenv("LISTEN_FDS", "1", 1);
    SoupServer* other = soup_server_new(nullptr, nullptr);
    auto own = version_service::listen(other, 0);
    ASSERT_TRUE(own) << own.error();
    EXPECT_NE(*own, "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(std::getenv("LISTEN_FDS"), nullptr);
    g_object_unref(other);

    setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
    setenv("LISTEN_FDS", "1", 1);
    auto base = version_service::listen(m_server, 0);
    ASSERT_TRUE(base) << base.error();
    EXPECT_EQ(*base, "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(std::getenv("LISTEN_PID"), nullptr);
    EXPECT_EQ(std::getenv("LISTEN_FDS"), nullptr);
    EXPECT_EQ(request(*base, "GET", "/api/bells/getversion/v2").body, R"({"version":"2.1.0"})");

    soup_server_disconnect(m_server);
    if (saved >= 0) {
        dup2(saved, 3);
        close(saved);
    }
}

TEST(VersionServiceAddress, ListensOnlyForALoopbackHttpAddress) {
    struct Case {
        const char* address;
        int port;  // -1: refused
    };
    for (const Case& c :
         {Case{"http://127.0.0.1:53270", 53270}, Case{"http://127.0.0.1:53270/", 53270},
          Case{"http://localhost:8080", 8080}, Case{"http://127.0.0.1", 80},
          Case{"https://127.0.0.1:53270", -1}, Case{"http://zil.okul.example:53270", -1},
          Case{"http://10.0.0.5:53270", -1}, Case{"http://127.0.0.1:53270/api", -1},
          Case{"127.0.0.1:53270", -1}}) {
        const auto port = version_service::loopback_port(c.address);
        if (c.port < 0) {
            EXPECT_FALSE(port) << c.address;
        } else {
            ASSERT_TRUE(port) << c.address << ": " << port.error();
            EXPECT_EQ(*port, c.port) << c.address;
        }
    }
}

}  // namespace
