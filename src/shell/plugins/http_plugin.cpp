// The HTTP client bridge. A page's fetch becomes four steps so that the page
// can cancel at any point: fetch builds the request and answers its id,
// fetch_send sends it and answers the status line and headers, and
// fetch_read_body answers the whole body as base64 text. fetch_cancel and
// fetch_cancel_body abandon a request before or after its headers arrived.
//
// Everything runs on the main loop through libsoup's asynchronous API: no
// call blocks the window, and no worker thread touches the session.

#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/guarded.hpp"
#include "shell/arguments.hpp"
#include "shell/plugins.hpp"
#include "shell/scope.hpp"

namespace shell {
namespace {

// Lets unique_ptr own one GObject reference. unique_ptr does not call its deleter for null, so an
// empty pointer needs no test here.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Constructing or resetting one takes over a reference the caller already owns and adds none. A
// borrowed object would need g_object_ref first.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Shared by the check on the first address and the check on redirects, so that the page sees the
// same wording for both.
std::string refusal(std::string_view url) {
    return "url not allowed on the configured scope: " + std::string(url);
}

// RFC 9110 token characters: what a method or a header name may hold.
bool is_token(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    return std::ranges::all_of(text, [](const char c) {
        return (g_ascii_isalnum(c) != 0) ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// A header value may not end the header line early: a CR, LF or NUL from
// the page would let it write headers or a body of its own choosing.
bool is_header_value(std::string_view text) {
    // The length 3 is needed: built from the bare literal, the view would stop before the NUL and
    // let that character through.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Result<GBytes*> request_body(const Arguments& args, const Json& data) {
    if (data.is_null()) {
        return nullptr;
    }
    if (data.is_string()) {
        const auto& text = data.get_ref<const std::string&>();
        gsize length = 0;
        guchar* bytes = g_base64_decode(text.c_str(), &length);
        return g_bytes_new_take(bytes, length);
    }
    if (data.is_array()) {
        std::string bytes;
        bytes.reserve(data.size());
        for (const auto& value : data) {
            if (!value.is_number_integer() || value.get<int>() < 0 || value.get<int>() > 255) {
                return args.wrong_type("data", value, "a byte");
            }
            bytes.push_back(static_cast<char>(value.get<int>()));
        }
        return g_bytes_new(bytes.data(), bytes.size());
    }
    return args.wrong_type("data", data, "base64 text, a sequence of bytes or null");
}

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// How long a request waits for the page's next step while nothing is under
// way: built and never sent, or answered and its body never read or
// cancelled. A page that leaves one (a reload, a failed script) would
// otherwise keep it, and its open response, for as long as the program runs.
constexpr std::chrono::seconds k_unused_request_limit{60};

struct Request {
    enum class Stage { built, sending, received, reading };

    std::uint64_t rid = 0;
    Stage stage = Stage::built;
    std::chrono::steady_clock::time_point waiting_since;
    // A copy, because redirects are checked long after the call that brought the scope has
    // returned.
    CallScope scope;
    GObjectPtr<SoupMessage> message;
    // One cancellable serves the page's cancel, the connect time limit, a refused redirect and the
    // plugin's end. The operation sees the same error for all of them, so timed_out and
    // refused_redirect record which one it was.
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    // Null until on_sent stores the response stream.
    GObjectPtr<GInputStream> body;
    std::optional<guint> connect_timeout_ms;
    // Holds a reference of its own while the timer is pending and is null otherwise.
    GSource* connect_timer = nullptr;
    bool timed_out = false;
    std::optional<std::string> refused_redirect;

    // Destroying the source detaches it from its main context, and the unref drops the reference
    // held here. Clearing the pointer makes further calls harmless; the network event, on_sent and
    // the destructor may each call this for the same request.
    void stop_connect_timer() {
        if (connect_timer != nullptr) {
            g_source_destroy(connect_timer);
            g_source_unref(connect_timer);
            connect_timer = nullptr;
        }
    }

    ~Request() {
        stop_connect_timer();
        if (message) {
            // The session may still hold the message when the request ends. Matching on the data
            // pointer removes both handlers connected in build, so no later signal reaches freed
            // memory.
            g_signal_handlers_disconnect_matched(message.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                                 nullptr, this);
        }
    }
};

using RequestTable = std::map<std::uint64_t, std::shared_ptr<Request>>;

// What an asynchronous callback needs: the request it belongs to, the table
// it may leave, and the answer it owes the page. The table is held weakly so
// that a callback arriving after the plugin is gone only answers.
struct Pending {
    std::weak_ptr<RequestTable> table;
    std::shared_ptr<Request> request;
    Responder responder;
    Clock now;
};

void forget(const Pending& pending) {
    if (auto table = pending.table.lock()) {
        // Erasing an id that is already gone does nothing, so this is fine after a cancel. The
        // request itself stays usable, because pending still holds it.
        table->erase(pending.request->rid);
    }
}

// The answer is a list of [name, value] pairs and not an object, so a header sent several times,
// such as Set-Cookie, keeps each of its values.
Json response_headers(SoupMessage* message) {
    Json headers = Json::array();
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value) != FALSE) {
        headers.push_back(Json::array({name, value}));
    }
    return headers;
}

std::string uri_text(GUri* uri) {
    char* text = g_uri_to_string(uri);
    std::string result = text;
    g_free(text);
    return result;
}

// libsoup follows redirects by itself; each new address is checked against
// the call's scope before the message goes out again.
void on_restarted(SoupMessage* message, gpointer data) {
    auto* request = static_cast<Request*>(data);
    const std::string url = uri_text(soup_message_get_uri(message));
    if (!url_in_scope(request->scope, url)) {
        // Recorded before cancelling, so that on_sent can name the refused address instead of
        // reporting a plain cancellation.
        request->refused_redirect = url;
        g_cancellable_cancel(request->cancellable.get());
    }
}

// The connection is up (or a kept-alive one was reused): the connect time
// limit no longer applies.
void on_network_event(SoupMessage* /*message*/, GSocketClientEvent event, GIOStream* /*connection*/,
                      gpointer data) {
    // Earlier events, such as the name lookup and the TCP connect, leave the timer running, so
    // their time counts towards the limit.
    if (event == G_SOCKET_CLIENT_COMPLETE) {
        static_cast<Request*>(data)->stop_connect_timer();
    }
}

gboolean on_connect_timeout(gpointer data) {
    auto* request = static_cast<Request*>(data);
    request->timed_out = true;
    // Only the request's own reference is dropped here; G_SOURCE_REMOVE below makes the main loop
    // destroy the source. With the pointer cleared, stop_connect_timer in on_sent finds nothing to
    // release a second time.
    g_source_unref(request->connect_timer);
    request->connect_timer = nullptr;
    g_cancellable_cancel(request->cancellable.get());
    return G_SOURCE_REMOVE;
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    pending->responder.answer_from([&]() -> Result<Json> {
        Request& request = *pending->request;
        request.stop_connect_timer();

        GError* raw_error = nullptr;
        GObjectPtr<GInputStream> stream(
            soup_session_send_finish(SOUP_SESSION(source), result, &raw_error));
        GErrorPtr error(raw_error);
        if (!stream) {
            forget(*pending);
            if (request.refused_redirect) {
                return fail(refusal(*request.refused_redirect));
            }
            if (request.timed_out) {
                return fail("connection timed out");
            }
            if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                return fail("request cancelled");
            }
            return fail(error ? error->message : "the request failed");
        }

        SoupMessage* message = request.message.get();
        request.body = std::move(stream);
        request.stage = Request::Stage::received;
        request.waiting_since = pending->now();
        const char* reason = soup_message_get_reason_phrase(message);
        Json answer = Json::object();
        answer["status"] = soup_message_get_status(message);
        answer["statusText"] = reason != nullptr ? reason : "";
        answer["url"] = uri_text(soup_message_get_uri(message));
        answer["headers"] = response_headers(message);
        answer["rid"] = request.rid;
        return answer;
    });
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    pending->responder.answer_from([&]() -> Result<Json> {
        forget(*pending);

        GError* raw_error = nullptr;
        const gssize length =
            g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &raw_error);
        GErrorPtr error(raw_error);
        if (length < 0) {
            if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                return fail("request cancelled");
            }
            return fail(error ? error->message : "reading the response body failed");
        }
        auto* memory = G_MEMORY_OUTPUT_STREAM(source);
        const auto* bytes = static_cast<const guchar*>(g_memory_output_stream_get_data(memory));
        const gsize size = g_memory_output_stream_get_data_size(memory);
        gchar* encoded = g_base64_encode(bytes, size);
        std::string text = encoded;
        g_free(encoded);
        return Json(std::move(text));
    });
}

class HttpPlugin final : public Plugin {
public:
    explicit HttpPlugin(Clock now)
        : m_now(std::move(now)), m_requests(std::make_shared<RequestTable>()) {}

    ~HttpPlugin() override {
        for (auto& [rid, request] : *m_requests) {
            // Sends and reads in progress keep their request through their Pending, so they still
            // end in a callback and answer the page. Clearing the table frees the requests that
            // have nothing in progress.
            g_cancellable_cancel(request->cancellable.get());
        }
        m_requests->clear();
    }

    [[nodiscard]] std::string_view key() const override { return "http"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        drop_unused_requests();
        m_commands.run(app, call, responder);
    }

private:
    // Looked at with every call of the page: the requests a page leaves pile
    // up only while it goes on calling.
    void drop_unused_requests() {
        const auto now = m_now();
        std::erase_if(*m_requests, [now](const auto& entry) {
            const Request& request = *entry.second;
            const bool waiting =
                request.stage == Request::Stage::built || request.stage == Request::Stage::received;
            if (!waiting || now - request.waiting_since < k_unused_request_limit) {
                return false;
            }
            if (request.body) {
                g_input_stream_close_async(request.body.get(), G_PRIORITY_DEFAULT, nullptr, nullptr,
                                           nullptr);
            }
            return true;
        });
    }

    // The session is made on first use so that it belongs to the main
    // context of the thread that runs the commands.
    SoupSession* session() {
        if (!m_session) {
            m_session.reset(soup_session_new());
        }
        return m_session.get();
    }

    Result<std::shared_ptr<Request>> find(const PluginCall& call) {
        const std::uint64_t rid = TRY(Arguments(call.command, call.args).whole_number("rid"));
        const auto it = m_requests->find(rid);
        if (it == m_requests->end()) {
            return fail("unknown request id " + std::to_string(rid));
        }
        return it->second;
    }

    Result<Json> build(const PluginCall& call) {
        const Arguments args(call.command, call.args);
        const std::string url = TRY(args.text("url"));
        // The scope is checked before anything else is done with the address.
        if (!url_in_scope(call.scope, url)) {
            return fail(refusal(url));
        }

        GError* raw_error = nullptr;
        GUri* uri =
            g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &raw_error);
        GErrorPtr error(raw_error);
        if (uri == nullptr) {
            return fail("invalid url " + url + ": " + error->message);
        }
        const std::string scheme = g_uri_get_scheme(uri);
        if ((scheme != "http" && scheme != "https") || g_uri_get_host(uri) == nullptr ||
            *g_uri_get_host(uri) == '\0') {
            g_uri_unref(uri);
            return fail("unsupported url " + url +
                        ": only http and https addresses can be fetched");
        }

        const std::string method = args.text_or("method", "GET");
        if (!is_token(method)) {
            g_uri_unref(uri);
            return fail("invalid method " + method);
        }

        auto request = std::make_shared<Request>();
        request->message.reset(soup_message_new_from_uri(method.c_str(), uri));
        g_uri_unref(uri);
        SoupMessage* message = request->message.get();

        SoupMessageHeaders* headers = soup_message_get_request_headers(message);
        if (const Json* pairs = TRY(args.optional_list("headers"))) {
            for (const auto& pair : *pairs) {
                if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
                    !pair[1].is_string()) {
                    return args.wrong_type("headers", pair, "a [name, value] pair of strings");
                }
                const auto& name = pair[0].get_ref<const std::string&>();
                const auto& value = pair[1].get_ref<const std::string&>();
                if (!is_token(name)) {
                    return fail("invalid header name " + name);
                }
                if (!is_header_value(value)) {
                    return fail("invalid value of header " + name);
                }
                soup_message_headers_append(headers, name.c_str(), value.c_str());
            }
        }

        if (const Json* data = args.find("data")) {
            if (GBytes* body = TRY(request_body(args, *data))) {
                soup_message_set_request_body_from_bytes(message, nullptr, body);
                g_bytes_unref(body);
            }
        }

        if (const Json* timeout = args.find("connectTimeout");
            timeout != nullptr && timeout->is_number() && timeout->get<double>() > 0) {
            request->connect_timeout_ms =
                static_cast<guint>(std::min(timeout->get<double>(), 4.0e9));
        }

        request->rid = m_next_rid++;
        request->scope = call.scope;
        request->waiting_since = m_now();
        g_signal_connect(message, "restarted",
                         G_CALLBACK((platform::guarded_callback<"http redirect", on_restarted>)),
                         request.get());
        g_signal_connect(
            message, "network-event",
            G_CALLBACK((platform::guarded_callback<"http connection", on_network_event>)),
            request.get());
        m_requests->emplace(request->rid, request);
        return Json(request->rid);
    }

    void send(const PluginCall& call, const Responder& responder) {
        auto found = find(call);
        if (!found) {
            responder.reject(found.error());
            return;
        }
        auto request = *found;
        if (request->stage != Request::Stage::built) {
            responder.reject("request " + std::to_string(request->rid) + " was already sent");
            return;
        }
        request->stage = Request::Stage::sending;
        if (const auto timeout_ms = request->connect_timeout_ms) {
            request->connect_timer = g_timeout_source_new(*timeout_ms);
            g_source_set_callback(request->connect_timer,
                                  platform::guarded_callback<"http connect time limit",
                                                             on_connect_timeout, G_SOURCE_REMOVE>,
                                  request.get(), nullptr);
            g_source_attach(request->connect_timer, g_main_context_get_thread_default());
        }
        soup_session_send_async(session(), request->message.get(), G_PRIORITY_DEFAULT,
                                request->cancellable.get(),
                                platform::guarded_callback<"http send", on_sent>,
                                new Pending{m_requests, request, responder, m_now});
    }

    void read_body(const PluginCall& call, const Responder& responder) {
        auto found = find(call);
        if (!found) {
            responder.reject(found.error());
            return;
        }
        auto request = *found;
        if (request->stage != Request::Stage::received) {
            responder.reject("request " + std::to_string(request->rid) +
                             " has no response to read");
            return;
        }
        request->stage = Request::Stage::reading;
        GOutputStream* memory = g_memory_output_stream_new_resizable();
        g_output_stream_splice_async(
            memory, request->body.get(),
            static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                  G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
            G_PRIORITY_DEFAULT, request->cancellable.get(),
            platform::guarded_callback<"http body", on_body_read>,
            new Pending{m_requests, request, responder, m_now});
        // The splice holds its own reference to the stream until it is done.
        g_object_unref(memory);
    }

    // Abandons a request at any stage. A send or a body read in progress is
    // answered "request cancelled"; the request id is gone afterwards.
    Result<Json> cancel(const PluginCall& call) {
        const auto request = TRY(find(call));
        g_cancellable_cancel(request->cancellable.get());
        m_requests->erase(request->rid);
        return Json(nullptr);
    }

    // Drops the body of a request whose headers arrived without reading it.
    Result<Json> cancel_body(const PluginCall& call) {
        const auto request = TRY(find(call));
        g_cancellable_cancel(request->cancellable.get());
        if (request->body && request->stage == Request::Stage::received) {
            g_input_stream_close_async(request->body.get(), G_PRIORITY_DEFAULT, nullptr, nullptr,
                                       nullptr);
        }
        m_requests->erase(request->rid);
        return Json(nullptr);
    }

    Clock m_now;
    // The only lasting strong reference to the table. Each Pending holds a weak one, so the table
    // ends with the plugin.
    std::shared_ptr<RequestTable> m_requests;
    GObjectPtr<SoupSession> m_session;
    // Ids count up from 1 and are not reused, so a late command for a finished request gets
    // "unknown request id" and cannot reach a newer one.
    std::uint64_t m_next_rid = 1;

    const CommandTable m_commands{
        "http",
        {
            {"fetch",
             immediate([this](AppHandle&, const PluginCall& call) { return build(call); })},
            {"fetch_send", [this](AppHandle&, const PluginCall& call,
                                  const Responder& responder) { send(call, responder); }},
            {"fetch_read_body", [this](AppHandle&, const PluginCall& call,
                                       const Responder& responder) { read_body(call, responder); }},
            {"fetch_cancel",
             immediate([this](AppHandle&, const PluginCall& call) { return cancel(call); })},
            {"fetch_cancel_body",
             immediate([this](AppHandle&, const PluginCall& call) { return cancel_body(call); })},
        }};
};

}  // namespace

std::shared_ptr<Plugin> http_plugin() {
    return http_plugin([] { return std::chrono::steady_clock::now(); });
}

std::shared_ptr<Plugin> http_plugin(std::function<std::chrono::steady_clock::time_point()> now) {
    return std::make_shared<HttpPlugin>(std::move(now));
}

}  // namespace shell
