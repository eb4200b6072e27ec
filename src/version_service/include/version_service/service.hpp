#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace version_service {

// The path the web application's version gate asks.
inline constexpr const char* version_path = "/api/bells/getversion/v2";

// The most of a request the service reads: its request line and headers.
// The version gate's request is a few hundred bytes; a longer one is refused
// rather than held.
inline constexpr std::size_t max_request_head = 8192;

// The whole HTTP answer to a request whose head (request line and headers,
// up to the blank line) is `head`: {"version": version} for GET on the
// version path, as the maker's service answers an up-to-date program, and an
// error status for everything else. Every answer closes the connection.
std::string answer(std::string_view head, const std::string& version);

// Serves the answer on one listening socket. A connection holds one buffer
// of at most max_request_head bytes while it is read and nothing once it is
// answered, so a burst of requests leaves nothing behind; a client that
// sends nothing for `idle_seconds` is dropped.
class Server {
public:
    explicit Server(std::string version, unsigned idle_seconds = 10);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    Server(Server&&) = delete;
    Server& operator=(Server&&) = delete;

    // Serves on the socket systemd handed over, or else on 127.0.0.1 at
    // `port` (0 picks a free one). Answers the address served, such as
    // "http://127.0.0.1:53270/".
    std::expected<std::string, std::string> listen(int port);

private:
    static gboolean on_incoming(GSocketService* service, GSocketConnection* connection,
                                GObject* source, gpointer data);

    GSocketService* m_service;
    std::string m_version;
    unsigned m_idle_seconds;
};

// The listening socket systemd handed over (LISTEN_PID and LISTEN_FDS name
// this process and one socket, always descriptor 3), or -1 when started by
// hand. The variables are removed so that nothing started later takes them.
int activation_socket();

// The port of a loopback "http://host:port" address, or an error for any
// other address: the service never listens beyond this PC.
std::expected<int, std::string> loopback_port(const std::string& address);

}  // namespace version_service
