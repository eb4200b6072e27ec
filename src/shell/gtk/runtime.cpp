// The shell's runtime on GTK and WebKitGTK: the application object, the
// main window with its web view, the command channel and event delivery.
// The two URI schemes it registers are in embedded_scheme.cpp and
// local_file_scheme.cpp.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "embedded_scheme.hpp"
#include "ipc_script.hpp"
#include "local_file_scheme.hpp"
#include "main_loop.hpp"
#include "platform/console.hpp"
#include "platform/guarded.hpp"
#include "platform/paths.hpp"
#include "shell/builder.hpp"
#include "shell/events.hpp"
#include "shell/plugins.hpp"
#include "shell/schemes.hpp"
#include "shell_window.hpp"

namespace shell {
namespace {

std::string origin_of(std::string_view uri) {
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::string(uri.substr(0, uri.find(':')));
    }
    auto path_start = uri.find('/', scheme_end + 3);
    return std::string(uri.substr(0, path_start));
}

// Splits "plugin:KEY|CMD" into its key and command.
std::pair<std::string, std::string> split_plugin_command(std::string_view name) {
    // The caller must have checked that the name starts with "plugin:", as dispatch does. The
    // first bar splits, so "plugin:a|b|c" gives "a" and "b|c"; without a bar the command is empty.
    name.remove_prefix(std::string_view("plugin:").size());
    auto bar = name.find('|');
    if (bar == std::string_view::npos) {
        return {std::string(name), {}};
    }
    return {std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

// Joins the page and the application. Commands enter at on_script_message, go through dispatch to
// a plugin or the invoke handler, and return through the responder. Events leave through emit or
// emit_tracked, which hop to the main loop, where deliver_event turns them into a script for the
// page. run() drives the lifetime: plugins are initialized, the GTK application starts, and its
// first command line calls start(). The object hands its own address to callbacks, so it cannot be
// copied and has to outlive the web context.
class Runtime final : public AppHandle {
public:
    Runtime(Builder::Parts parts, Context context)
        : m_parts(std::move(parts)), m_context(std::move(context)) {
        // Reads the member, because the parameter has already been moved from.
        platform::set_handler_failure_text(m_context.messages.handler_failed);
    }

    ~Runtime() override {
        if (m_app != nullptr) {
            g_object_unref(m_app);
        }
    }

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Result<int> run();

    // AppHandle
    Result<void> emit(std::string_view event, const Json& payload) override;
    Result<std::shared_ptr<const Delivery>> emit_tracked(std::string_view event,
                                                         const Json& payload) override;
    void exit(int code) override;
    [[nodiscard]] Result<std::filesystem::path> app_data_dir() const override;
    Window* window(std::string_view label) override;
    [[nodiscard]] const Context& context() const override { return m_context; }
    StateRegistry& state() override { return *m_parts.state; }

    void dispatch(const Invocation& call, const Responder& responder);
    // Must run on the main loop, since it touches the web view. payload_json is finished JSON text
    // that is pasted into the script as it stands. A null delivery means that nobody waits for the
    // outcome.
    void deliver_event(const std::string& event, const std::string& payload_json,
                       const std::shared_ptr<Delivery>& delivery = nullptr);
    void dispatch_window_event(gtk::ShellWindow& window, WindowEvent& event);

private:
    static int on_command_line(GApplication* application, GApplicationCommandLine* command_line,
                               gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                      gpointer self);
    static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer self);

    [[nodiscard]] Plugin* find_plugin(std::string_view key) const;
    Result<void> start();
    Result<void> create_main_window();
    WebKitWebContext* create_web_context();

    Builder::Parts m_parts;
    Context m_context;
    GtkApplication* m_app = nullptr;
    WebKitWebContext* m_web_context = nullptr;
    // Null until create_main_window has built the window, so code that can run earlier, such as
    // window() or deliver_event, tests it first.
    std::unique_ptr<gtk::ShellWindow> m_main;
    ListenerRegistry m_listeners;
    // Declared after m_listeners because it is built with that registry, and members are
    // initialized in order of declaration. Its callback calls deliver_event directly, without
    // going through post_to_main.
    const std::shared_ptr<Plugin> m_events =
        event_plugin(m_listeners, [this](const std::string& event, const std::string& payload) {
            deliver_event(event, payload);
        });
    // Set once the event loop has ended: from then on nothing is delivered.
    std::atomic<bool> m_delivery_stopped{false};
    bool m_started = false;
    bool m_automation = false;
    bool m_exit_requested = false;
    int m_exit_code = 0;
    // Error text of a failed start(), carried out of the main loop so that run() can return it;
    // empty when startup succeeded.
    std::string m_fatal;
};

Result<void> Runtime::emit(std::string_view event, const Json& payload) {
    if (m_delivery_stopped.load()) {
        return fail("the application is ending");
    }
    // The page is reached only from the main loop; from another thread the
    // delivery is queued so that the caller never waits for the main thread.
    gtk::post_to_main([this, name = std::string(event), json = to_json_text(payload)] {
        deliver_event(name, json);
    });
    return {};
}

Result<std::shared_ptr<const Delivery>> Runtime::emit_tracked(std::string_view event,
                                                              const Json& payload) {
    if (m_delivery_stopped.load()) {
        return fail("the application is ending");
    }
    // The caller's read-only handle and the queued task share this object. On the main thread the
    // task runs inside this call, so the delivery may already be settled as missed when it is
    // returned.
    auto delivery = std::make_shared<Delivery>();
    gtk::post_to_main([this, name = std::string(event), json = to_json_text(payload), delivery] {
        deliver_event(name, json, delivery);
    });
    return std::shared_ptr<const Delivery>(delivery);
}

namespace {

// The page's script answers how many listeners took the event.
void on_delivered(GObject* web_view, GAsyncResult* result, gpointer data) {
    // Takes over the heap copy of the shared pointer made in deliver_event, so it is freed on
    // every path out of here.
    const std::unique_ptr<std::shared_ptr<Delivery>> delivery(
        static_cast<std::shared_ptr<Delivery>*>(data));
    g_autoptr(GError) error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, &error);
    // The script returns the number of listeners that took the event. A failed evaluation leaves
    // value null and counts as missed, as does a result of 0 or one that is no number.
    const bool taken =
        value != nullptr && (jsc_value_is_number(value) != 0) && jsc_value_to_int32(value) > 0;
    if (value != nullptr) {
        g_object_unref(value);
    }
    (*delivery)->settle(taken ? Delivery::Outcome::taken : Delivery::Outcome::missed);
}

}  // namespace

void Runtime::deliver_event(const std::string& event, const std::string& payload_json,
                            const std::shared_ptr<Delivery>& delivery) {
    auto missed = [&delivery] {
        if (delivery) {
            delivery->settle(Delivery::Outcome::missed);
        }
    };
    // Tested here as well as in emit, since delivery may have stopped after the event was queued,
    // and the events plugin comes here without passing through emit.
    if (m_delivery_stopped.load() || !m_main) {
        missed();
        return;
    }
    // This is a copy, so the registry's lock is not held while the script is built.
    auto ids = m_listeners.listeners(event);
    if (ids.empty()) {
        missed();
        return;
    }
    // Encoding the name as a JSON string adds the quotes and escapes what would otherwise end the
    // literal within the script.
    const std::string name = to_json_text(Json(event));
    std::string script = "(()=>{const ipc=window.__TZ_IPC__;if(!ipc)return 0;let taken=0;";
    // Each id adds one dispatch call. For ids 3 and 5 the script calls ipc.dispatch(3, ...) and
    // then ipc.dispatch(5, ...), and returns 2 if both callbacks are still registered, or 1 if one
    // has been removed. A page without the command channel returns 0 at the start.
    for (auto id : ids) {
        const std::string id_text = std::to_string(id);
        script.append("if(ipc.dispatch(")
            .append(id_text)
            .append(",{event:")
            .append(name)
            .append(",id:")
            .append(id_text)
            .append(",payload:")
            .append(payload_json)
            .append("}))++taken;");
    }
    script += "return taken})()";
    // Only a tracked event gets a completion callback, together with a heap-allocated shared
    // pointer that keeps the delivery alive until on_delivered deletes it. Without a delivery both
    // are null and the result is dropped.
    webkit_web_view_evaluate_javascript(
        m_main->web_view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
        nullptr, delivery ? on_delivered : nullptr,
        delivery ? new std::shared_ptr<Delivery>(delivery) : nullptr);
}

void Runtime::exit(int code) {
    // Both fields are set before quitting because g_application_quit only makes the main loop
    // return; run() then picks up the code from here.
    m_exit_requested = true;
    m_exit_code = code;
    if (m_app != nullptr) {
        g_application_quit(G_APPLICATION(m_app));
    } else {
        // Without an application object there is no loop to leave, for instance while plugins are
        // being initialized. _Exit runs no destructors or exit handlers and need not flush
        // streams, hence the explicit flush.
        std::fflush(stdout);
        std::_Exit(code);
    }
}

Result<std::filesystem::path> Runtime::app_data_dir() const {
    return platform::app_data_dir(m_context.identifier);
}

// The window stays owned by the runtime. Any label but the main window's gives null, as does a
// call before the window exists.
Window* Runtime::window(std::string_view label) {
    if (m_main && m_main->label() == label) {
        return m_main.get();
    }
    return nullptr;
}

Plugin* Runtime::find_plugin(std::string_view key) const {
    // The built-in events plugin is compared first, so it wins over a registered plugin with the
    // same key.
    if (key == m_events->key()) {
        return m_events.get();
    }
    for (const auto& plugin : m_parts.plugins) {
        if (plugin->key() == key) {
            return plugin.get();
        }
    }
    return nullptr;
}

void Runtime::dispatch(const Invocation& call, const Responder& responder) {
    // The one boundary where a failure of a command becomes the page's error.
    try {
        if (call.command.starts_with("plugin:")) {
            // The permission check comes before the lookup, so a caller without the right gets the
            // check's error whether or not such a plugin exists. The scope it yields is passed on
            // to the plugin with the call.
            auto scope = check_plugin_call(m_context.capabilities, call.caller, call.command);
            if (!scope) {
                responder.reject(scope.error());
                return;
            }
            auto [key, command] = split_plugin_command(call.command);
            if (Plugin* plugin = find_plugin(key); plugin != nullptr) {
                plugin->invoke(*this, PluginCall{command, call.args, call.caller, *scope},
                               responder);
                return;
            }
            responder.reject(command_not_found(call.command));
            return;
        }
        // The handler returns true when it has taken the command, and the answer is then its
        // responsibility. False, or no handler at all, falls through to the "not found" error.
        if (m_parts.invoke_handler && m_parts.invoke_handler(*this, call, responder)) {
            return;
        }
        responder.reject(command_not_found(call.command));
    } catch (const std::exception& error) {
        responder.reject(error.what());
    } catch (...) {
        responder.reject("the command failed");
    }
}

void Runtime::dispatch_window_event(gtk::ShellWindow& window, WindowEvent& event) {
    // Each handler on its own: one that fails leaves the others their turn.
    for (const auto& handler : m_parts.window_event_handlers) {
        platform::guarded("window event", [&] { handler(*this, window, event); });
    }
}

// Turns one message from the page into an Invocation. TRUE tells WebKit that the message is
// handled; the reply itself may come long after this function has returned.
gboolean Runtime::on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) {
    auto* runtime = static_cast<Runtime*>(self);
    JSCContext* js_context = jsc_value_get_context(message);
    // The script context and the reply are needed until the answer is sent, so each gets a
    // reference here, released at the end of the posted task. One answer uses up one pair, so the
    // responder's function must run no more than once per message.
    g_object_ref(js_context);
    webkit_script_message_reply_ref(reply);
    const Responder responder([js_context, reply](Result<Json> result) {
        // A command may be answered from any thread, while the reply may be touched only on the
        // main one. The result is encoded before the task is posted, so the task carries plain
        // text.
        gtk::post_to_main([js_context, reply, text = encode_answer(result)] {
            JSCValue* value = jsc_value_new_string(js_context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js_context);
        });
    });

    Invocation call;
    {
        g_autofree char* text = jsc_value_to_json(message, 0);
        // Parsing with exceptions off yields a discarded value for bad text. That is no object, so
        // it ends in the same rejection as a missing or non-string "cmd".
        Json parsed = (text != nullptr) ? Json::parse(text, nullptr, false) : Json();
        if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
            responder.reject("malformed command message");
            return TRUE;
        }
        call.command = parsed["cmd"].get<std::string>();
        // Arguments that are absent or not an object are ignored, and the command runs with the
        // default args.
        if (auto it = parsed.find("args"); it != parsed.end() && it->is_object()) {
            call.args = std::move(*it);
        }
    }
    if (runtime->m_main) {
        // The caller's identity comes from the web view's current address, not from the message,
        // so a page cannot name its own origin. Without an address the origin is empty; without a
        // window the caller keeps its default values.
        const char* uri = webkit_web_view_get_uri(runtime->m_main->web_view());
        const std::string_view page = (uri != nullptr) ? uri : "";
        call.caller.window_label = runtime->m_main->label();
        call.caller.origin = origin_of(page);
        call.caller.is_local = is_page_address(page);
    }
    runtime->dispatch(call, responder);
    return TRUE;
}

void Runtime::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                    gpointer self) {
    auto* runtime = static_cast<Runtime*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, runtime->m_context.product_name.c_str());
    webkit_application_info_set_version(info, runtime->m_context.package.version.major,
                                        runtime->m_context.package.version.minor,
                                        runtime->m_context.package.version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver's session controls the one main web view; it was created
    // controlled by automation and loads the index document by itself.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                         auto* rt = static_cast<Runtime*>(data);
                         return rt->m_main ? rt->m_main->web_view() : nullptr;
                     }),
                     runtime);
}

WebKitWebContext* Runtime::create_web_context() {
    // A persistent data manager keeps the page's local storage across starts,
    // beside the application's own data.
    const auto data_dir = platform::app_data_dir(m_context.identifier);
    const auto cache_dir = platform::app_cache_dir(m_context.identifier);
    // The texts are held in locals because the manager is given pointers into them. If a folder
    // cannot be determined, its property is passed as null instead of an empty path.
    const std::string data_text = data_dir ? (*data_dir / "webview").string() : std::string();
    const std::string cache_text = cache_dir ? (*cache_dir / "webview").string() : std::string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir ? data_text.c_str() : nullptr, "base-cache-directory",
        cache_dir ? cache_text.c_str() : nullptr, nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // Both registrations keep a pointer, one to m_context and one to this object. They come before
    // the window is created, since its first load already uses the embedded scheme.
    gtk::register_embedded_scheme(context, m_context);
    gtk::register_local_file_scheme(context, *this);

    if (m_automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(
            context, "automation-started",
            G_CALLBACK((platform::guarded_callback<"automation", on_automation_started>)), this);
    }
    return context;
}

Result<void> Runtime::create_main_window() {
    if (m_context.windows.empty()) {
        return fail("the configuration holds no window");
    }
    // Only the first configured window is created.
    const WindowConfig& config = m_context.windows.front();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add_script = [content](const std::string& source) {
        // Scripts go into the top frame only, so embedded frames get no command channel from here,
        // and they run at document start, ahead of the page's own scripts.
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    // Added first, so that the plugins' scripts can already use the command channel.
    add_script(gtk::ipc_script);
    for (const auto& plugin : m_parts.plugins) {
        if (auto script = plugin->init_script(); !script.empty()) {
            add_script(script);
        }
    }
    // The name "tz" has to match the handler that ipc_script looks up and the detail of the signal
    // connected below. The null world is the default one, in which the page's own scripts run.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tz", nullptr);
    g_signal_connect(
        content, "script-message-with-reply-received::tz",
        G_CALLBACK((platform::guarded_callback<"page command", on_script_message, TRUE>)), this);

    m_main = std::make_unique<gtk::ShellWindow>(
        config, m_context.messages, m_app, m_web_context, content, m_automation,
        [this](gtk::ShellWindow& window, WindowEvent& event) {
            dispatch_window_event(window, event);
        },
        [this] { m_listeners.clear(); });
    g_object_unref(content);
    m_main->set_icon(m_context.default_window_icon);

    std::string start = std::string(page_origin) + "/";
    // The index document is addressed as the bare origin with a slash; another document, such as
    // "about.html", is appended after it.
    if (config.url != "index.html") {
        start += config.url;
    }
    m_main->load(start);
    // A window configured as hidden still loads its page; it is just not presented here.
    if (config.visible) {
        m_main->present_initially(config.focus);
    }
    return {};
}

Result<void> Runtime::start() {
    m_started = true;
    // Set before the context and the window are created, as both read it. The setup hook comes
    // last, so it can already find the main window through window().
    m_automation = m_parts.automation == Automation::allowed;
    m_web_context = create_web_context();
    if (auto created = create_main_window(); !created) {
        return created;
    }
    if (m_parts.setup) {
        if (auto ok = m_parts.setup(*this); !ok) {
            return fail("Failed to setup app: " + ok.error());
        }
    }
    return {};
}

// Runs in the process that owns the application, for its own start and for starts that later
// processes forward to it. The return value becomes the exit code of the process that was started.
int Runtime::on_command_line(GApplication* application, GApplicationCommandLine* command_line,
                             gpointer self) {
    auto* runtime = static_cast<Runtime*>(self);
    if (g_application_command_line_get_is_remote(command_line) != 0) {
        // A second start: hand its arguments and folder to the handler; the
        // second process then ends with code 0.
        if (runtime->m_parts.second_instance) {
            int argc = 0;
            g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
            // Copies the arguments, program name included, since argv is freed at the end of this
            // block.
            const std::vector<std::string> args(argv, argv + argc);
            const char* cwd = g_application_command_line_get_cwd(command_line);
            platform::guarded("second start", [&] {
                runtime->m_parts.second_instance(*runtime, args, (cwd != nullptr) ? cwd : "");
            });
        }
        return 0;
    }
    // Startup happens once. On failure the text is kept in m_fatal and the loop is told to quit,
    // because this callback can return only a number.
    if (!runtime->m_started) {
        // Keep the application alive while its hidden window lives on.
        g_application_hold(application);
        if (auto ok = runtime->start(); !ok) {
            runtime->m_fatal = ok.error();
            g_application_quit(application);
        }
    }
    return 0;
}

Result<int> Runtime::run() {
    for (const auto& plugin : m_parts.plugins) {
        // Plugins are initialized before the application and the window exist, so window() still
        // gives null in there. The first failure ends the run before any loop starts.
        if (auto ok = plugin->initialize(*this); !ok) {
            return fail("plugin " + std::string(plugin->key()) + ": " + ok.error());
        }
    }

    // With this flag the process's own start also arrives at on_command_line, which is where the
    // window gets created.
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE);
    bool unique = static_cast<bool>(m_parts.second_instance);
    if (unique) {
        // Single-instance behaviour is wanted only when a second-start handler is set, and it
        // needs the session bus. The bus is tried here first: if it cannot be reached, the problem
        // is logged and the application runs as an independent instance instead of failing to
        // start.
        g_autoptr(GError) error = nullptr;
        g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) {
            platform::log_error(m_context.messages.no_single_instance + ": " +
                                ((error != nullptr) ? error->message : ""));
            unique = false;
        }
    }
    if (!unique) {
        flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    }
    m_app = gtk_application_new(m_context.identifier.c_str(), flags);
    g_signal_connect(m_app, "command-line", G_CALLBACK(on_command_line), this);

    // The loop sees no arguments of the process; it gets the program's
    // name alone, as the desktop lists the program.
    std::string program = m_context.package.executable_name;
    // argv points into the local string, which therefore has to live until g_application_run
    // returns. The null entry ends the array and is not counted in the argument count of 1.
    std::array<char*, 2> argv = {program.data(), nullptr};
    const int status = g_application_run(G_APPLICATION(m_app), 1, argv.data());
    // The loop is over and the window goes with the process: threads that
    // still emit (the scheduler) must not reach WebKit any more.
    m_delivery_stopped.store(true);
    // A failed startup takes precedence over any exit code. Otherwise a code given to exit() is
    // returned, so exit(3) yields 3, and without such a request the application's own status is
    // used.
    if (!m_fatal.empty()) {
        return fail(m_fatal);
    }
    return m_exit_requested ? m_exit_code : status;
}

}  // namespace

// Callable only on an expiring builder, because its parts are moved into the runtime and cannot be
// used for a second run.
Result<int> Builder::run(Context context) && {
    // The runtime lives until the process ends: threads that were never
    // joined (the scheduler) may still emit through it while the process is
    // going down, so it is deliberately never destroyed.
    auto* runtime = new Runtime(std::move(m_parts), std::move(context));
    return runtime->run();
}

}  // namespace shell
