#include "local_file_scheme.hpp"

#include <libsoup/soup.h>

#include <filesystem>
#include <string>

#include "scheme_response.hpp"
#include "shell/local_files.hpp"
#include "shell/scope.hpp"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

// One request on its way through the worker thread: what to read, and the
// answer once it has been read.
struct Job {
    WebKitURISchemeRequest* request = nullptr;  // owned reference
    fs::path path;
    std::string range;
    SchemeResponse response;

    ~Job() { g_object_unref(request); }
};

void read_in_worker(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancel*/) {
    auto* job = static_cast<Job*>(data);
    job->response = serve_local_file(job->path, job->range);
    g_task_return_boolean(task, TRUE);
}

void on_read(GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
    auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
    finish_request(job->request, std::move(job->response));
}

// The scheme can reach any file the scope admits, so it answers only the
// one host, decodes the path strictly, resolves dots and links before the
// scope check, and reads exactly the resolved path that was checked. Files
// are read on a worker thread so that a long track never holds up the
// window.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& app = *static_cast<AppHandle*>(data);
    const AssetProtocolScope& scope = app.context().asset_protocol;
    const auto path = local_file_path(webkit_uri_scheme_request_get_uri(request));
    if (!scope.enabled || !path) {
        finish_request(request, refuse_local_file());
        return;
    }
    // Without a data folder only the patterns that do not name it can match.
    const fs::path app_data = app.app_data_dir().value_or(fs::path());
    auto resolved = scoped_path(scope.allow, scope.deny, app_data, *path);
    if (!resolved) {
        finish_request(request, refuse_local_file());
        return;
    }

    auto* job = new Job{.request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                        .path = std::move(*resolved),
                        .range = {},
                        .response = {}};
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* range = soup_message_headers_get_one(headers, "Range")) {
            job->range = range;
        }
    }
    GTask* task = g_task_new(nullptr, nullptr, on_read, nullptr);
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_task_run_in_thread(task, read_in_worker);
    g_object_unref(task);
}

}  // namespace

void register_local_file_scheme(WebKitWebContext* web_context, AppHandle& app) {
    webkit_web_context_register_uri_scheme(web_context, "asset", on_request, &app, nullptr);
    // The page on app://localhost fetches local files to play them; the
    // scheme must take part in CORS and count as secure for that fetch to be
    // allowed from a secure page.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
}

}  // namespace shell::gtk
