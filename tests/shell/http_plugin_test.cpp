// The HTTP client bridge against a loopback server that the test runs in its
// own main context, so client and server turn on the same loop.

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/plugins.hpp"

namespace {

using shell::Json;

// The command scope of every HTTP command: the service on the loopback
// port, the maker's base address, and any HTTP or HTTPS address.
shell::CallScope web_scope() {
    shell::CallScope scope;
    for (const char* pattern :
         {"http://127.0.0.1:53270/**", "http://127.0.0.1:53270/**", "http://**", "https://**"}) {
        scope.allow.push_back(Json{{"url", pattern}});
    }
    return scope;
}

// Takes the length from the view, so zero bytes inside the text are encoded too. GLib allocates
// the result, which is copied and then freed here.
std::string base64(std::string_view text) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string result = encoded;
    g_free(encoded);
    return result;
}

// The string is built from the decoded length and not up to the first zero byte, so binary bodies
// survive.
std::string unbase64(const std::string& text) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string result(reinterpret_cast<char*>(bytes), length);
    g_free(bytes);
    return result;
}

// What the test server noticed. The count grows with each request, while the other fields are
// overwritten and describe the latest one.
struct Seen {
    int requests = 0;
    std::string method;
    std::string path;
    std::string marker;  // the RirizeZori request header
    std::string body;
};

class HttpBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // The context has to be the thread default before the server is created, because GIO and
        // libsoup attach their sources to the context that is the default at that moment.
        // Otherwise the loop turned by wait_until would not run the server.
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        m_server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(m_server, nullptr, &HttpBridge::handle, this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system pick a free port, so test runs do not collide; the number is read
        // back from the server's address below.
        ASSERT_TRUE(soup_server_listen_local(m_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
            << ((error != nullptr) ? error->message : "");
        GSList* uris = soup_server_get_uris(m_server);
        m_port = g_uri_get_port(static_cast<GUri*>(uris->data));
        // The caller owns both the list and the addresses in it, so both are released.
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        m_plugin = shell::http_plugin();
        ASSERT_NE(m_plugin, nullptr);
    }

    void TearDown() override {
        // The plugin goes first, while the server and the context still exist, so that operations
        // it ends can still report back in the loop below. That loop does not block, and stops
        // after 50 turns or as soon as nothing is ready.
        m_plugin.reset();
        // Let cancelled operations finish before the context goes away.
        for (int i = 0; i < 50 && (g_main_context_iteration(m_context, FALSE) != 0); ++i) {
        }
        soup_server_disconnect(m_server);
        g_object_unref(m_server);
        // The pop has to match the push in SetUp, on the same thread, and comes before the fixture
        // gives up its own reference.
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    // Records the request and then picks the answer by path. It runs inside a turn of the test's
    // own loop, on the same thread, so m_seen needs no lock. Recording comes first, so a request
    // that is never answered is counted too.
    static void handle(SoupServer* /*server*/, SoupServerMessage* message, const char* path,
                       GHashTable* /*query*/, gpointer data) {
        auto* self = static_cast<HttpBridge*>(data);
        ++self->m_seen.requests;
        self->m_seen.method = soup_server_message_get_method(message);
        self->m_seen.path = path;
        const char* marker = soup_message_headers_get_one(
            soup_server_message_get_request_headers(message), "RirizeZori");
        self->m_seen.marker = marker != nullptr ? marker : "";
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        // Without a body the data pointer can be null, which is replaced by an empty text. Passing
        // the length keeps zero bytes.
        self->m_seen.body.assign(body->data != nullptr ? body->data : "", body->length);

        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        const std::string where = path;
        if (where == "/api/bells/getversion/v2") {
            soup_message_headers_append(headers, "X-Bell", "ring");
            const std::string json = R"({"version":"2.1.0"})";
            // The bytes are copied because the local string is gone before libsoup writes the
            // response.
            soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY,
                                             json.data(), json.size());
            soup_server_message_set_status(message, 200, nullptr);
        } else if (where == "/empty") {
            soup_server_message_set_status(message, 204, nullptr);
        } else if (where == "/binary") {
            // Seven bytes: 00, FF, 10 and the four letters. The count is given because the first
            // byte would otherwise end the string.
            const std::string bytes("\x00\xff\x10rest", 7);
            soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY,
                                             bytes.data(), bytes.size());
            soup_server_message_set_status(message, 200, nullptr);
        } else if (where == "/echo") {
            soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY,
                                             self->m_seen.body.data(), self->m_seen.body.size());
            // A reason phrase other than the standard "Created", so the test can tell that the
            // server's own words are passed on.
            soup_server_message_set_status(message, 201, "Made");
        } else if (where == "/away") {
            // A client that followed this would show up as a second request, with the path /empty.
            soup_message_headers_append(headers, "Location", self->url("/empty").c_str());
            soup_server_message_set_status(message, 302, nullptr);
        } else if (where == "/old-encoding") {
            // A service that writes its reason phrase and a header in
            // ISO-8859-9: "Tamam \xDD" is no UTF-8.
            soup_message_headers_append(headers, "X-Okul", "\xDDstanbul");
            soup_server_message_set_status(message, 200, "Tamam \xDD");
        } else if (where == "/hang") {
            // Never answered: the client has to cancel.
            soup_server_message_pause(message);
        } else {
            // Any path not listed above ends here, which is how a test gets a server error.
            soup_server_message_set_status(message, 500, nullptr);
        }
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Sends one command and turns the loop until it is answered.
    shell::Result<Json> call(const std::string& command, Json args,
                             shell::CallScope scope = web_scope()) {
        // Stays empty until the responder runs. If that happens inside invoke, the wait below ends
        // without turning the loop.
        std::optional<shell::Result<Json>> answer;
        const shell::Responder responder(
            [&answer](shell::Result<Json> result) { answer = std::move(result); });
        const shell::PluginCall plugin_call{command, std::move(args),
                                            shell::Caller{"main", "app://localhost", true},
                                            std::move(scope)};
        m_plugin->invoke(m_app, plugin_call, responder);
        wait_until([&] { return answer.has_value(); });
        if (!answer) {
            return shell::fail("no answer within the time limit");
        }
        return *answer;
    }

    // Turns the loop until the condition holds. Client and server both make progress only in these
    // turns, so sleeping here instead would stop the two of them. The condition is tested before
    // each turn, so one that already holds returns at once.
    template <class Predicate>
    void wait_until(Predicate done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            g_main_context_iteration(m_context, TRUE);
        }
    }

    // Builds the usual arguments and lets extra replace them key by key, so {"method": "POST"}
    // changes the method and keeps the rest. The answer is the request id that the later commands
    // need.
    shell::Result<Json> fetch(const std::string& address, const Json& extra = Json::object()) {
        Json args = {
            {"method", "GET"}, {"url", address}, {"headers", Json::array()}, {"data", nullptr}};
        args.update(extra);
        return call("fetch", std::move(args));
    }

    // Headers arrive as a list of [name, value] pairs. Names are compared without regard to case,
    // as HTTP requires, the first match wins, and a missing header gives an empty string.
    static std::string header(const Json& response, const std::string& name) {
        for (const auto& pair : response["headers"]) {
            if (g_ascii_strcasecmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) {
                return pair[1].get<std::string>();
            }
        }
        return {};
    }

    GMainContext* m_context = nullptr;
    SoupServer* m_server = nullptr;
    int m_port = 0;
    tz_test::FakeApp m_app;
    std::shared_ptr<shell::Plugin> m_plugin;
    Seen m_seen;
};

// Follows one request through its three steps: fetch gives an id, fetch_send uses it to get the
// status and headers, and fetch_read_body uses it to get the body and ends it.
TEST_F(HttpBridge, FetchSendsHeadersAndReadsStatusHeadersAndBody) {
    auto rid = fetch(url("/api/bells/getversion/v2"),
                     {{"headers", Json::array({Json::array({"RirizeZori", "true"})})}});
    ASSERT_TRUE(rid) << rid.error();
    EXPECT_EQ(m_seen.requests, 0) << "fetch only builds the request";

    auto response = call("fetch_send", {{"rid", *rid}});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(m_seen.requests, 1);
    EXPECT_EQ(m_seen.method, "GET");
    EXPECT_EQ(m_seen.marker, "true");
    EXPECT_EQ((*response)["status"], 200);
    EXPECT_EQ((*response)["statusText"], "OK");
    EXPECT_EQ((*response)["url"], url("/api/bells/getversion/v2"));
    EXPECT_EQ((*response)["rid"], *rid);
    EXPECT_EQ(header(*response, "X-Bell"), "ring");
    EXPECT_EQ(header(*response, "Content-Type"), "application/json");

    auto body = call("fetch_read_body", {{"rid", *rid}});
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(unbase64(body->get<std::string>()), R"({"version":"2.1.0"})");

    // The request is finished: its id is gone.
    EXPECT_FALSE(call("fetch_read_body", {{"rid", *rid}}));
}

TEST_F(HttpBridge, BodiesTravelBothWaysUnchanged) {
    // The zero byte and FE are there to catch a step that treats the body as text: the first would
    // cut it short and the second is not valid UTF-8. With the count of 7 all of them are kept.
    const std::string sent("bell\0\x01\xfe", 7);
    auto rid = fetch(url("/echo"), {{"method", "POST"}, {"data", base64(sent)}});
    ASSERT_TRUE(rid) << rid.error();
    auto response = call("fetch_send", {{"rid", *rid}});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(m_seen.method, "POST");
    EXPECT_EQ(m_seen.body, sent);
    EXPECT_EQ((*response)["status"], 201);
    EXPECT_EQ((*response)["statusText"], "Made");
    auto body = call("fetch_read_body", {{"rid", *rid}});
    ASSERT_TRUE(body);
    EXPECT_EQ(unbase64(body->get<std::string>()), sent);

    // A body given as a list of bytes arrives the same way.
    auto listed = fetch(url("/echo"), {{"method", "PUT"}, {"data", Json::array({0, 255, 65})}});
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_TRUE(call("fetch_send", {{"rid", *listed}}));
    // The literal is split because "\xffA" would be read as a single hex escape, A being a hex
    // digit. The three bytes are 0, 255 and 65.
    EXPECT_EQ(m_seen.body, std::string("\0\xff"
                                       "A",
                                       3));

    auto binary = fetch(url("/binary"));
    ASSERT_TRUE(binary);
    ASSERT_TRUE(call("fetch_send", {{"rid", *binary}}));
    auto bytes = call("fetch_read_body", {{"rid", *binary}});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(unbase64(bytes->get<std::string>()), std::string("\x00\xff\x10rest", 7));
}

// The status line and the headers are the server's bytes; the answer the
// page reads has U+FFFD for each one that is not UTF-8.
TEST_F(HttpBridge, AStatusLineOrHeaderThatIsNotUtf8ReachesThePageReplaced) {
    auto rid = fetch(url("/old-encoding"));
    ASSERT_TRUE(rid) << rid.error();
    auto response = call("fetch_send", {{"rid", *rid}});
    ASSERT_TRUE(response) << response.error();
    // The replacement is checked on the encoded answer, which is what the page gets. Parsing with
    // exceptions off gives a discarded value for bad JSON, so the next line can report it as an
    // ordinary test failure.
    const Json page = Json::parse(shell::encode_answer(response), nullptr, false);
    ASSERT_FALSE(page.is_discarded());
    // EF BF BD is U+FFFD in UTF-8, so the single byte DD has become one replacement character and
    // the text around it is untouched.
    EXPECT_EQ(page["value"]["statusText"], "Tamam \xEF\xBF\xBD");
    EXPECT_EQ(header(page["value"], "X-Okul"), "\xEF\xBF\xBDstanbul");
}

TEST_F(HttpBridge, StatusWithoutBodyAndServerErrorsAreAnswers) {
    auto rid = fetch(url("/empty"));
    ASSERT_TRUE(rid);
    auto response = call("fetch_send", {{"rid", *rid}});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ((*response)["status"], 204);
    // With a 204 there is nothing to read, but the step still succeeds and gives an empty string,
    // so the page needs no special case.
    auto body = call("fetch_read_body", {{"rid", *rid}});
    ASSERT_TRUE(body);
    EXPECT_EQ(body->get<std::string>(), "");

    // The server has no branch for this path and so answers 500.
    auto failing = fetch(url("/missing"));
    ASSERT_TRUE(failing);
    auto error_response = call("fetch_send", {{"rid", *failing}});
    ASSERT_TRUE(error_response) << "a 500 is a response, not a failure";
    EXPECT_EQ((*error_response)["status"], 500);
}

TEST_F(HttpBridge, RefusedConnectionAnswersAnErrorText) {
    // A port that was free a moment ago and has no listener now.
    GSocket* probe =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Binding to port 0 makes the system choose a free port, and the local address then tells
    // which one. The socket never listens and is closed before the request, so a connection to
    // that port is turned down.
    GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
    ASSERT_TRUE(g_socket_bind(probe, any_port, FALSE, nullptr));
    GSocketAddress* bound = g_socket_get_local_address(probe, nullptr);
    const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(any_port);
    g_object_unref(loopback);
    g_socket_close(probe, nullptr);
    g_object_unref(probe);

    auto rid = fetch("http://127.0.0.1:" + std::to_string(port) + "/api/bells/getversion/v2");
    // Building the request succeeds even though nobody listens, since no connection is tried until
    // fetch_send.
    ASSERT_TRUE(rid);
    auto response = call("fetch_send", {{"rid", *rid}});
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("refused"), std::string::npos) << response.error();
}

TEST_F(HttpBridge, CancelEndsAPendingSendAndForgetsTheRequest) {
    auto rid = fetch(url("/hang"));
    ASSERT_TRUE(rid);
    // The send is started by hand because call() would wait for its answer, and /hang gives none.
    // The result has to outlive the cancel command, so it is kept in the test.
    std::optional<shell::Result<Json>> sent;
    const shell::Responder responder(
        [&sent](shell::Result<Json> result) { sent = std::move(result); });
    m_plugin->invoke(
        m_app, {"fetch_send", {{"rid", *rid}}, {"main", "app://localhost", true}, web_scope()},
        responder);
    // Waiting until the server has seen the request makes sure the cancel hits one that is under
    // way and not one still to be sent.
    wait_until([&] { return m_seen.requests == 1; });
    ASSERT_EQ(m_seen.requests, 1);
    EXPECT_FALSE(sent.has_value());

    auto cancelled = call("fetch_cancel", {{"rid", *rid}});
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_TRUE(cancelled->is_null());
    // Two answers are due: the cancel command gets null, and the pending send gets its own error,
    // which may need further turns of the loop.
    wait_until([&] { return sent.has_value(); });
    ASSERT_TRUE(sent.has_value());
    ASSERT_FALSE(*sent);
    EXPECT_EQ(sent->error(), "request cancelled");
    // A cancelled id cannot be used again, just like one whose body has been read.
    EXPECT_FALSE(call("fetch_send", {{"rid", *rid}}));
}

TEST_F(HttpBridge, CancelBodyDropsAReceivedResponse) {
    auto rid = fetch(url("/binary"));
    ASSERT_TRUE(rid);
    ASSERT_TRUE(call("fetch_send", {{"rid", *rid}}));
    // Here the response has already arrived and only its body is waiting. Dropping it ends the id,
    // so the read below fails as it would for an id that was never given out.
    ASSERT_TRUE(call("fetch_cancel_body", {{"rid", *rid}}));
    auto body = call("fetch_read_body", {{"rid", *rid}});
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().find("unknown request id"), std::string::npos);
}

// A request the page built and never sent, or whose answer it never read,
// is dropped once it has waited a minute for the page's next step; one in
// the middle of its minute, or under way, is kept.
TEST_F(HttpBridge, RequestsThePageLeftAreDroppedAfterAMinute) {
    // The plugin reads its time from this shared value, which starts at zero and moves only when
    // the test adds to it, so a minute passes without waiting. The plugin has to be replaced
    // before the first fetch, because the ids belong to the plugin that gave them out.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    m_plugin = shell::http_plugin([now] { return *now; });
    using std::chrono::seconds;

    auto built = fetch(url("/binary"));
    auto answered = fetch(url("/binary"));
    ASSERT_TRUE(built && answered);
    // Sent while the clock still stands at 0 s, so its wait for the body step starts at the same
    // time as that of the request never sent.
    ASSERT_TRUE(call("fetch_send", {{"rid", *answered}}));
    *now += seconds(30);
    auto younger = fetch(url("/binary"));
    ASSERT_TRUE(younger);
    *now += seconds(31);

    // The next call of the page looks at them: the two older ones have
    // waited 61 s, the younger one 31 s.
    struct Case {
        const char* what;
        Json rid;
        const char* command;
        bool kept;
    };
    const auto cases = std::to_array<Case>({
        {"built, never sent", *built, "fetch_send", false},
        {"answered, body never read", *answered, "fetch_read_body", false},
        {"built 31 s ago", *younger, "fetch_send", true},
    });
    // The clock stands still in this loop, so the ages remain 61 s, 61 s and 31 s whichever
    // command runs first.
    for (const auto& [what, rid, command, kept] : cases) {
        auto answer = call(command, {{"rid", rid}});
        EXPECT_EQ(static_cast<bool>(answer), kept) << what;
        // The error text exists only if the command failed; an old request that wrongly succeeded
        // has already been reported above.
        if (!kept && !answer) {
            EXPECT_NE(answer.error().find("unknown request id"), std::string::npos) << what;
        }
    }
}

// The server answers at once, well within the limit, so this checks that setting a limit leaves an
// ordinary request alone.
TEST_F(HttpBridge, ConnectTimeoutDoesNotCutAnAnsweredRequest) {
    auto rid = fetch(url("/api/bells/getversion/v2"), {{"connectTimeout", 2000}});
    ASSERT_TRUE(rid);
    auto response = call("fetch_send", {{"rid", *rid}});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ((*response)["status"], 200);
}

TEST_F(HttpBridge, ConnectTimeoutEndsAConnectionThatNeverCompletes) {
    // A listener that never accepts: once its queue is full, the kernel
    // leaves further connection attempts unanswered.
    GSocket* listener =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
    ASSERT_TRUE(g_socket_bind(listener, any_port, FALSE, nullptr));
    // The backlog has to be set before g_socket_listen, which hands it to the kernel; a later
    // change would have no effect.
    g_socket_set_listen_backlog(listener, 0);
    ASSERT_TRUE(g_socket_listen(listener, nullptr));
    GSocketAddress* bound = g_socket_get_local_address(listener, nullptr);
    std::vector<GSocket*> fillers;
    for (int i = 0; i < 4; ++i) {
        GSocket* filler = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr);
        // Non-blocking sockets let connect return at once with the attempt still pending. In
        // blocking mode a filler that finds the queue full would hold up the test itself. The
        // result is ignored because a pending connect is reported as an error.
        g_socket_set_blocking(filler, FALSE);
        g_socket_connect(filler, bound, nullptr, nullptr);
        fillers.push_back(filler);
    }
    const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));

    auto rid = fetch("http://127.0.0.1:" + std::to_string(port) + "/", {{"connectTimeout", 300}});
    ASSERT_TRUE(rid);
    // The 5 s bound lies well below the 10 s after which call() gives up, and the exact error text
    // also tells the plugin's own time limit from that one.
    const auto started = std::chrono::steady_clock::now();
    auto response = call("fetch_send", {{"rid", *rid}});
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "connection timed out");
    EXPECT_LT(waited, std::chrono::seconds(5));

    // The fillers and the listener have to stay open until the send has ended, because they are
    // what keeps the queue full.
    for (GSocket* filler : fillers) {
        g_socket_close(filler, nullptr);
        g_object_unref(filler);
    }
    g_object_unref(bound);
    g_object_unref(any_port);
    g_object_unref(loopback);
    g_socket_close(listener, nullptr);
    g_object_unref(listener);
}

TEST_F(HttpBridge, AddressesOutsideTheScopeAreRefusedBeforeAnythingIsSent) {
    // The page's scope admits only the loopback service here.
    shell::CallScope narrow;
    // /empty is on the same server and port but not below /api/, so the path must count in the
    // match and not just the host.
    narrow.allow.push_back(Json{{"url", url("/api/**")}});
    Json args = {
        {"method", "GET"}, {"url", url("/empty")}, {"headers", Json::array()}, {"data", nullptr}};
    auto refused = call("fetch", args, narrow);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not allowed"), std::string::npos) << refused.error();

    // With no scope at all nothing is admitted, and other schemes never are.
    EXPECT_FALSE(call("fetch", args, shell::CallScope{}));
    args["url"] = "file:///etc/passwd";
    EXPECT_FALSE(call("fetch", args));

    EXPECT_EQ(m_seen.requests, 0);

    // A redirect to an address outside the scope is not followed.
    shell::CallScope redirecting;
    // Admits exactly one address, so the first request passes and the redirect target /empty does
    // not.
    redirecting.allow.push_back(Json{{"url", url("/away")}});
    args["url"] = url("/away");
    auto rid = call("fetch", args, redirecting);
    ASSERT_TRUE(rid) << rid.error();
    // The same narrow scope goes with the send, because the redirect turns up only in this step;
    // the default scope would have admitted its target.
    auto response = call("fetch_send", {{"rid", *rid}}, redirecting);
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("not allowed"), std::string::npos) << response.error();
    // A redirect that was followed after all might reach the server only later. These extra turns,
    // which do not block, give it the chance to be counted before the check.
    for (int i = 0; i < 20; ++i) {
        g_main_context_iteration(m_context, FALSE);
    }
    EXPECT_EQ(m_seen.requests, 1) << "only the redirecting request reached the server";
    EXPECT_EQ(m_seen.path, "/away");
}

TEST_F(HttpBridge, MalformedRequestsAreRefused) {
    // These go to call() directly, since fetch() would fill in what is left out. Each breaks one
    // rule: the header value with a line break would start a second header, and 256 is one more
    // than a byte can hold.
    const std::vector<Json> cases = {
        {{"method", "GET"}, {"headers", Json::array()}},     // no url
        {{"method", "GE T"}, {"url", "http://127.0.0.1/"}},  // method with a blank
        {{"url", "http://127.0.0.1/"}, {"headers", Json::array({Json::array({"Bad Name", "x"})})}},
        {{"url", "http://127.0.0.1/"},
         {"headers", Json::array({Json::array({"X-Ok", "a\r\nX-Evil: 1"})})}},
        {{"url", "http://127.0.0.1/"}, {"headers", Json{{"X-Ok", "1"}}}},  // not a list of pairs
        {{"url", "http://127.0.0.1/"}, {"data", Json::array({256})}},      // not a byte
    };
    for (const auto& args : cases) {
        EXPECT_FALSE(call("fetch", args)) << args.dump();
    }
    // No request has been given the id 999, and the next call has no id at all; both must come
    // back as errors.
    EXPECT_FALSE(call("fetch_send", {{"rid", 999}}));
    EXPECT_FALSE(call("fetch_send", Json::object()));
    EXPECT_EQ(m_seen.requests, 0);
}

}  // namespace
