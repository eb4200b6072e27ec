#pragma once

#include <libsoup/soup.h>

#include <expected>
#include <string>

namespace version_service {

// The path the web application's version gate asks.
inline constexpr const char* version_path = "/api/bells/getversion/v2";

// Answers GET on the version path with {"version": version} and every other
// request with an error status, as the maker's service does for an
// up-to-date program.
void add_version_handler(SoupServer* server, const std::string& version);

// The listening socket systemd handed over (LISTEN_PID and LISTEN_FDS name
// this process and one socket, always descriptor 3), or -1 when started by
// hand. The variables are removed so that nothing started later takes them.
int activation_socket();

// Serves on the handed-over socket, or else on 127.0.0.1 at `port` (0 picks
// a free one). Answers the address served, such as "http://127.0.0.1:53270/".
std::expected<std::string, std::string> listen(SoupServer* server, int port);

// The port of a loopback "http://host:port" address, or an error for any
// other address: the service never listens beyond this PC.
std::expected<int, std::string> loopback_port(const std::string& address);

}  // namespace version_service
