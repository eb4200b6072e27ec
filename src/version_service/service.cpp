#include "version_service/service.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

namespace version_service {
namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string error_text(GError* error, const char* otherwise) {
    return error != nullptr ? std::string(error->message) : std::string(otherwise);
}

std::string http_answer(unsigned status, std::string_view reason, const nlohmann::json& body,
                        std::string_view extra_headers = {}) {
    const std::string text = body.dump();
    std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
    out.append(reason);
    out += "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
           "\r\n";
    out.append(extra_headers);
    out += "Connection: close\r\n\r\n";
    return out + text;
}

// One connection, from its accept to its close: the request head as far as
// it has come in and, once it is complete, the answer being written.
struct Exchange {
    GSocketConnection* connection = nullptr;
    std::string version;
    std::array<char, max_request_head> head{};
    std::size_t size = 0;
    std::string reply;
};

void finish(Exchange* exchange) {
    g_io_stream_close(G_IO_STREAM(exchange->connection), nullptr, nullptr);
    g_object_unref(exchange->connection);
    delete exchange;
}

void on_written(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &raw);
    const ErrorPtr error(raw);  // The client left early: nothing more to do.
    finish(static_cast<Exchange*>(data));
}

void send(Exchange* exchange, std::string reply) {
    exchange->reply = std::move(reply);
    g_output_stream_write_all_async(
        g_io_stream_get_output_stream(G_IO_STREAM(exchange->connection)), exchange->reply.data(),
        exchange->reply.size(), G_PRIORITY_DEFAULT, nullptr, on_written, exchange);
}

void read_more(Exchange* exchange);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    GError* raw = nullptr;
    const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &raw);
    const ErrorPtr error(raw);
    // An error, the idle time out, or the client closing before its head
    // ended: there is nobody to answer.
    if (count <= 0) {
        finish(exchange);
        return;
    }
    exchange->size += static_cast<std::size_t>(count);
    const std::string_view seen(exchange->head.data(), exchange->size);
    if (const auto end = seen.find("\r\n\r\n"); end != std::string_view::npos) {
        send(exchange, answer(seen.substr(0, end), exchange->version));
    } else if (exchange->size == exchange->head.size()) {
        send(exchange, http_answer(400, "Bad Request", {{"error", "request too long"}}));
    } else {
        read_more(exchange);
    }
}

void read_more(Exchange* exchange) {
    g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(exchange->connection)),
                              exchange->head.data() + exchange->size,
                              exchange->head.size() - exchange->size, G_PRIORITY_DEFAULT, nullptr,
                              on_read, exchange);
}

// A listening socket of its own on 127.0.0.1 at `port`.
GSocket* own_socket(int port, GError** error) {
    GSocket* socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);
    if (socket == nullptr) {
        return nullptr;
    }
    // A burst of clients waits in the kernel's queue. With GLib's default of
    // 10, the connection attempts beyond it were dropped and retried by the
    // clients after 1, 3, 7 ... seconds, and the last waited close to a
    // minute.
    g_socket_set_listen_backlog(socket, SOMAXCONN);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
    const bool listening = g_socket_bind(socket, address, TRUE, error) != FALSE &&
                           g_socket_listen(socket, error) != FALSE;
    g_object_unref(address);
    g_object_unref(loopback);
    if (!listening) {
        g_object_unref(socket);
        return nullptr;
    }
    return socket;
}

}  // namespace

std::string answer(std::string_view head, const std::string& version) {
    // The request line: METHOD SP TARGET SP VERSION.
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || first == 0 || second == first + 1 ||
        !line.substr(second + 1).starts_with("HTTP/")) {
        return http_answer(400, "Bad Request", {{"error", "bad request"}});
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    // A query does not change the path it asks.
    if (target.substr(0, target.find('?')) != version_path) {
        return http_answer(404, "Not Found", {{"error", "not found"}});
    }
    if (method != "GET") {
        return http_answer(405, "Method Not Allowed", {{"error", "GET only"}}, "Allow: GET\r\n");
    }
    return http_answer(200, "OK", {{"version", version}});
}

Server::Server(std::string version, unsigned idle_seconds)
    : m_service(g_socket_service_new()),
      m_version(std::move(version)),
      m_idle_seconds(idle_seconds) {
    g_signal_connect(m_service, "incoming", G_CALLBACK(on_incoming), this);
}

Server::~Server() {
    g_socket_service_stop(m_service);
    g_socket_listener_close(G_SOCKET_LISTENER(m_service));
    g_object_unref(m_service);
}

gboolean Server::on_incoming(GSocketService* /*service*/, GSocketConnection* connection,
                             GObject* /*source*/, gpointer data) {
    const auto* server = static_cast<const Server*>(data);
    // The time out applies to the asynchronous reads too: a client that
    // connects and sends nothing is dropped rather than held.
    g_socket_set_timeout(g_socket_connection_get_socket(connection), server->m_idle_seconds);
    auto exchange = std::make_unique<Exchange>();
    exchange->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
    exchange->version = server->m_version;
    // Owned by the chain of callbacks from here on; finish() deletes it.
    read_more(exchange.release());
    return TRUE;
}

std::expected<std::string, std::string> Server::listen(int port) {
    GError* raw = nullptr;
    const int fd = activation_socket();
    GSocket* socket = fd >= 0 ? g_socket_new_from_fd(fd, &raw) : own_socket(port, &raw);
    bool listening = socket != nullptr;
    if (listening) {
        listening = g_socket_listener_add_socket(G_SOCKET_LISTENER(m_service), socket, nullptr,
                                                 &raw) != FALSE;
    }
    const ErrorPtr error(raw);
    if (!listening) {
        if (socket != nullptr) {
            g_object_unref(socket);
        }
        return std::unexpected(error_text(error.get(), "cannot listen"));
    }
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    g_object_unref(socket);
    if (local == nullptr || !G_IS_INET_SOCKET_ADDRESS(local)) {
        if (local != nullptr) {
            g_object_unref(local);
        }
        return std::unexpected(std::string("the socket has no internet address"));
    }
    auto* inet = G_INET_SOCKET_ADDRESS(local);
    char* host = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
    std::string address = "http://" + std::string(host) + ":" +
                          std::to_string(g_inet_socket_address_get_port(inet)) + "/";
    g_free(host);
    g_object_unref(local);
    return address;
}

int activation_socket() {
    constexpr int first_fd = 3;
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    const bool ours = pid != nullptr && fds != nullptr &&
                      std::strtol(pid, nullptr, 10) == static_cast<long>(getpid()) &&
                      std::strtol(fds, nullptr, 10) >= 1;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    return ours ? first_fd : -1;
}

std::expected<int, std::string> loopback_port(const std::string& address) {
    GError* raw = nullptr;
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, &raw);
    const ErrorPtr error(raw);
    if (uri == nullptr) {
        return std::unexpected("not an address: " + address);
    }
    const std::string scheme = g_uri_get_scheme(uri);
    const char* host_text = g_uri_get_host(uri);
    const std::string host = host_text != nullptr ? host_text : "";
    const std::string path = g_uri_get_path(uri);
    const int port = g_uri_get_port(uri);
    g_uri_unref(uri);
    if (scheme != "http" || (host != "127.0.0.1" && host != "localhost") ||
        (!path.empty() && path != "/")) {
        return std::unexpected("not a loopback http address: " + address);
    }
    return port == -1 ? 80 : port;
}

}  // namespace version_service
