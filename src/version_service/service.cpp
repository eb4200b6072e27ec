#include "version_service/service.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

namespace version_service {
namespace {

void answer_json(SoupServerMessage* message, unsigned status, const nlohmann::json& body) {
    const std::string text = body.dump();
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, text.data(),
                                     text.size());
}

void handle(SoupServer* /*server*/, SoupServerMessage* message, const char* path,
            GHashTable* /*query*/, gpointer data) {
    const auto& version = *static_cast<const std::string*>(data);
    const std::string_view method = soup_server_message_get_method(message);
    if (std::string_view(path) != version_path) {
        answer_json(message, SOUP_STATUS_NOT_FOUND, {{"error", "not found"}});
        return;
    }
    if (method != "GET") {
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow",
                                     "GET");
        answer_json(message, SOUP_STATUS_METHOD_NOT_ALLOWED, {{"error", "GET only"}});
        return;
    }
    answer_json(message, SOUP_STATUS_OK, {{"version", version}});
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace

void add_version_handler(SoupServer* server, const std::string& version) {
    soup_server_add_handler(server, nullptr, handle, new std::string(version),
                            [](gpointer data) { delete static_cast<std::string*>(data); });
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

std::expected<std::string, std::string> listen(SoupServer* server, int port) {
    GError* raw = nullptr;
    const int fd = activation_socket();
    bool listening = false;
    if (fd >= 0) {
        GSocket* socket = g_socket_new_from_fd(fd, &raw);
        if (socket != nullptr) {
            listening = soup_server_listen_socket(
                            server, socket, static_cast<SoupServerListenOptions>(0), &raw) != FALSE;
            g_object_unref(socket);
        }
    } else {
        listening = soup_server_listen_local(server, static_cast<guint>(port),
                                             SOUP_SERVER_LISTEN_IPV4_ONLY, &raw) != FALSE;
    }
    ErrorPtr error(raw);
    if (!listening) {
        return std::unexpected(error ? std::string(error->message) : std::string("cannot listen"));
    }
    GSList* uris = soup_server_get_uris(server);
    std::string address;
    if (uris != nullptr) {
        char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
        address = text;
        g_free(text);
    }
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return address;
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
