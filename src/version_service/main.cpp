// The single-PC version service. It answers the version compiled into the
// program's configuration, so the program it is installed with is always
// current. Started by its system socket unit on the first request, or by
// hand:
//
//   tavrel-zil-version-service [--port N]
//
// By hand it listens on 127.0.0.1 at the port of the build's API_DOMAIN
// ("--port 0" picks a free one); the first line on standard output is
// "version service listening on ADDRESS".

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/context.hpp"
#include "version_service/service.hpp"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "version service: %s\n", message.c_str());
    return 2;
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    auto port = version_service::loopback_port(TZ_API_DOMAIN);
    if (!port) {
        return fail(port.error());
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                return fail(std::string("bad port ") + argv[i]);
            }
            *port = static_cast<int>(value);
        } else {
            return fail("usage: tavrel-zil-version-service [--port N]");
        }
    }

    // The configuration's own version, the one the program compares with.
    const std::string version = config::build_context({}).version;
    version_service::Server server(version);
    auto address = server.listen(*port);
    if (!address) {
        return fail(address.error());
    }
    std::printf("version service listening on %s\n", address->c_str());
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
