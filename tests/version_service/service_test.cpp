// The single-PC version service over real HTTP on a loopback port: what it
// answers, what it does with requests it cannot answer, the socket systemd
// hands it, and which service addresses it accepts to listen on.

#include "version_service/service.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <array>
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

// The raw bytes a client gets for `sent`, written on a plain socket to the
// server at `port` (the main context turning, so the server in this thread
// answers), until the server closes the connection or `seconds` pass.
struct RawAnswer {
    std::string text;
    bool closed = false;
};

RawAnswer exchange_raw(unsigned port, const std::string& sent, double seconds) {
    GSocketClient* client = g_socket_client_new();
    GSocketConnection* connection = g_socket_client_connect_to_host(
        client, ("127.0.0.1:" + std::to_string(port)).c_str(), 0, nullptr, nullptr);
    g_object_unref(client);
    RawAnswer answer;
    if (connection == nullptr) {
        return answer;
    }
    GSocket* socket = g_socket_connection_get_socket(connection);
    g_socket_set_blocking(socket, FALSE);
    std::size_t written = 0;
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (g_get_monotonic_time() < deadline && !answer.closed) {
        if (written < sent.size()) {
            const gssize count = g_socket_send(socket, sent.data() + written, sent.size() - written,
                                               nullptr, nullptr);
            written += count > 0 ? static_cast<std::size_t>(count) : 0;
        }
        std::array<char, 4096> buffer{};
        GError* error = nullptr;
        const gssize count =
            g_socket_receive(socket, buffer.data(), buffer.size(), nullptr, &error);
        if (count > 0) {
            answer.text.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0 ||
                   (error != nullptr &&
                    g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK) == FALSE)) {
            answer.closed = true;
        }
        if (error != nullptr) {
            g_error_free(error);
        }
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    g_object_unref(connection);
    return answer;
}

unsigned port_of(const std::string& base) {
    return static_cast<unsigned>(std::stoul(base.substr(base.rfind(':') + 1)));
}

class VersionService : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LISTEN_PID");
        unsetenv("LISTEN_FDS");
    }

    version_service::Server m_server{"2.1.0", 1};
};

TEST_F(VersionService, AnswersTheVersionOnItsPathAndRefusesEverythingElse) {
    auto base = m_server.listen(0);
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
    {
        version_service::Server other("2.1.0");
        auto own = other.listen(0);
        ASSERT_TRUE(own) << own.error();
        EXPECT_NE(*own, "http://127.0.0.1:" + std::to_string(port) + "/");
        EXPECT_EQ(std::getenv("LISTEN_FDS"), nullptr);
    }

    setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
    setenv("LISTEN_FDS", "1", 1);
    auto base = m_server.listen(0);
    ASSERT_TRUE(base) << base.error();
    EXPECT_EQ(*base, "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(std::getenv("LISTEN_PID"), nullptr);
    EXPECT_EQ(std::getenv("LISTEN_FDS"), nullptr);
    EXPECT_EQ(request(*base, "GET", "/api/bells/getversion/v2").body, R"({"version":"2.1.0"})");

    if (saved >= 0) {
        dup2(saved, 3);
        close(saved);
    }
}

// A request it cannot read is answered 400 and closed, and a client that
// sends nothing is dropped once its idle time is over: neither keeps a
// connection, nor its buffer, open.
TEST_F(VersionService, ClosesEveryConnectionItCannotAnswer) {
    auto base = m_server.listen(0);
    ASSERT_TRUE(base) << base.error();
    const unsigned port = port_of(*base);
    // Exactly the most it reads, so that all of it is read before the answer.
    std::string long_head = "GET /api/bells/getversion/v2 HTTP/1.1\r\nX: ";
    long_head.resize(version_service::max_request_head, 'x');

    struct Case {
        const char* what;
        std::string sent;
        const char* status_line;  // nullptr: closed without an answer
    };
    for (const Case& c : {
             Case{"no target", "GET\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
             Case{"no protocol", "GET /api/bells/getversion/v2 XYZ\r\n\r\n",
                  "HTTP/1.1 400 Bad Request\r\n"},
             Case{"a head that fills the limit without ending", long_head,
                  "HTTP/1.1 400 Bad Request\r\n"},
             Case{"an unfinished head, then silence", "GET /api/bells/getversion/v2 HTTP/1.1\r\n",
                  nullptr},
             Case{"silence", "", nullptr},
         }) {
        const RawAnswer answer = exchange_raw(port, c.sent, 5.0);
        EXPECT_TRUE(answer.closed) << c.what << ": the connection stays open";
        if (c.status_line == nullptr) {
            EXPECT_EQ(answer.text, "") << c.what;
        } else {
            EXPECT_TRUE(answer.text.starts_with(c.status_line)) << c.what << ": " << answer.text;
            EXPECT_EQ(answer.text.find("2.1.0"), std::string::npos) << c.what;
        }
    }
}

// The whole answer as the client gets it over HTTP/1.0, as Apache's ab and
// simple clients ask: the status, the JSON type and length, and the end of
// the connection after it.
TEST_F(VersionService, AnswersAnHttp10RequestAndClosesTheConnection) {
    auto base = m_server.listen(0);
    ASSERT_TRUE(base) << base.error();
    const RawAnswer answer =
        exchange_raw(port_of(*base), "GET /api/bells/getversion/v2 HTTP/1.0\r\n\r\n", 5.0);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.text,
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 19\r\n"
              "Connection: close\r\n\r\n{\"version\":\"2.1.0\"}");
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
