// The URL opener: hands addresses to the desktop's default handler (the
// system browser for web addresses, the mail program for "mailto:") and
// shows files in the file manager. Its page script takes over link clicks
// that would open a new window, so that they reach the browser instead of a
// second web view.

#include <gio/gio.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/arguments.hpp"
#include "shell/plugins.hpp"
#include "shell/scope.hpp"

namespace shell {
namespace {

// Runs in every page before its own scripts. The listener sits on the window
// in the bubbling phase, so it runs after the page's own handlers and sees
// whether one of them already handled the click.
constexpr const char* link_script = R"JS(
(() => {
  if (window.__TZ_OPENER_LINKS__) return;
  Object.defineProperty(window, '__TZ_OPENER_LINKS__', { value: true });
  const external = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    const link = path.find((node) => node instanceof Element && node.localName === 'a' && node.hasAttribute('href'));
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, window.location.href);
    } catch {
      return;
    }
    if (!external.has(url.protocol)) return;
    event.preventDefault();
    const ipc = window.__TZ_IPC__;
    if (!ipc) return;
    ipc.invoke('plugin:opener|open_url', { url: url.href }).catch((error) => {
      console.error('Opening a link failed', url.href, error);
    });
  });
})();
)JS";

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

void on_launched(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
    GError* raw_error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri_finish(result, &raw_error) != FALSE;
    GErrorPtr error(raw_error);
    responder->answer_from([&]() -> Result<Json> {
        if (!launched) {
            return fail(error ? error->message : "no program opens this address");
        }
        return Json(nullptr);
    });
}

void launch_default(const std::string& uri, const Responder& responder) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_launched,
                                            new Responder(responder));
}

std::string file_uri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri != nullptr ? uri : "";
    g_free(uri);
    return text;
}

// Without a file manager that shows items, the item's folder is opened.
struct Reveal {
    std::filesystem::path item;
    Responder responder;
};

void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
    const GErrorPtr error(raw_error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        reveal->responder.answer_from([] { return Result<Json>(Json(nullptr)); });
        return;
    }
    launch_default(file_uri(reveal->item.parent_path()), reveal->responder);
}

void on_bus(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr) {
        launch_default(file_uri(reveal->item.parent_path()), reveal->responder);
        return;
    }
    const std::string uri = file_uri(reveal->item);
    const std::array<const char*, 2> uris = {uri.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris.data(), ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_shown, reveal.release());
    g_object_unref(bus);
}

void reveal_item(const std::filesystem::path& item, const Responder& responder) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Reveal{item, responder});
}

// Only the mail, telephone and web addresses of the scope reach the
// desktop: a "file:" address would run whatever program the desktop
// associates with that file.
void open_url(AppHandle& /*app*/, const PluginCall& call, const Responder& responder) {
    auto url = Arguments(call.command, call.args).text("url");
    if (!url) {
        responder.answer(fail(url.error()));
        return;
    }
    if (!url_in_scope(call.scope, *url)) {
        responder.reject("url not allowed on the configured scope: " + *url);
        return;
    }
    launch_default(*url, responder);
}

void reveal_item_in_dir(AppHandle& /*app*/, const PluginCall& call, const Responder& responder) {
    auto path = Arguments(call.command, call.args).text("path");
    if (!path) {
        responder.answer(fail(path.error()));
        return;
    }
    const std::filesystem::path item(*path);
    std::error_code error;
    if (!item.is_absolute() || !std::filesystem::exists(item, error)) {
        responder.reject("the path " + item.string() + " does not exist");
        return;
    }
    reveal_item(item, responder);
}

class OpenerPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "opener"; }

    [[nodiscard]] std::string init_script() const override { return link_script; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        m_commands.run(app, call, responder);
    }

private:
    const CommandTable m_commands{"opener",
                                  {
                                      {"open_url", open_url},
                                      {"reveal_item_in_dir", reveal_item_in_dir},
                                  }};
};

}  // namespace

std::shared_ptr<Plugin> opener_plugin() {
    return std::make_shared<OpenerPlugin>();
}

}  // namespace shell
