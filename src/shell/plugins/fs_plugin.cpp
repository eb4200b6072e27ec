/*
 * Serves a page's file requests: checking for existence, reading, writing, listing, creating,
 * removing and copying. FsPlugin::invoke checks the arguments and resolves the paths on the
 * calling thread, rejects bad ones at once, and posts a closure with its own copies of the inputs
 * to one SerialWorker. The free functions above the class do the disk work there and hand failures
 * back as Result values, which the closure passes to the Responder. The worker is the only state
 * the plugin keeps between calls.
 */
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugins.hpp"
#include "shell/scope.hpp"
#include "sql_worker.hpp"

namespace shell {

namespace {

namespace fs = std::filesystem;

// File contents cross the bridge as base64 text: a list of numbers in JSON
// would be several times the size of a sound file.
std::string to_base64(const std::vector<std::uint8_t>& bytes) {
    // GLib allocates the text, so it is copied into a std::string and released with g_free. No
    // bytes give an empty string, not null.
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    std::string result(text);
    g_free(text);
    return result;
}

// Accepts both forms a page may send: the text "AQI=" and the list [1, 2] give the same two bytes.
// Empty text or an empty list is valid and gives no bytes.
Result<std::vector<std::uint8_t>> file_data(const Json& data) {
    if (data.is_string()) {
        const auto& text = data.get_ref<const std::string&>();
        // g_base64_decode skips characters it does not know and reports no error, so foreign text
        // has to be refused here. CR and LF pass because base64 is often wrapped into lines. A NUL
        // is refused too, so c_str() below covers the whole text.
        if (text.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n") !=
            std::string::npos) {
            return fail("invalid argument data: not base64 text");
        }
        gsize size = 0;
        guchar* raw = g_base64_decode(text.c_str(), &size);
        std::vector<std::uint8_t> bytes(raw, raw + size);
        g_free(raw);
        return bytes;
    }
    if (data.is_array()) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(data.size());
        for (const auto& value : data) {
            // The type test comes first because reading a non-number as an integer throws. The
            // value is compared as 64 bits before it is narrowed, so 256 is refused instead of
            // turning into 0.
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                value.get<std::int64_t>() > 255) {
                return fail("invalid argument data: not a list of bytes");
            }
            bytes.push_back(static_cast<std::uint8_t>(value.get<std::int64_t>()));
        }
        return bytes;
    }
    return fail("invalid argument data: expected base64 text or a list of bytes");
}

// Reads a flag from the nested options object: {"options": {"recursive": true}} gives true for
// "recursive". A missing options object or a missing flag counts as false.
bool option(const Json& args, const char* name) {
    return args.contains("options") && args["options"].is_object() &&
           args["options"].value(name, false);
}

Result<std::string> text_argument(const Json& args, const char* name) {
    // The order matters: a key may only be looked up once args is known to be an object that holds
    // it.
    if (!args.is_object() || !args.contains(name) || !args[name].is_string()) {
        return fail(std::string("missing or invalid argument ") + name);
    }
    return args[name].get<std::string>();
}

std::string describe(const std::error_code& error, const fs::path& path) {
    return error.message() + ": " + path.string();
}

Result<std::vector<std::uint8_t>> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno still holds the reason the open failed; it has to be picked up before another call
        // can overwrite it.
        std::error_code error(errno, std::generic_category());
        return fail("cannot read " + describe(error, path));
    }
    // Read through the stream, not its buffer: a read error (a folder opens
    // like a file and fails on the first read) then sets the stream's state
    // instead of throwing out of the worker thread.
    std::vector<std::uint8_t> bytes;
    char chunk[65536];
    // A short last read fails the stream but still delivers bytes, hence the gcount test. With
    // 70000 bytes, the first read gives 65536, the second fails with 4464, and the third gives 0
    // and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    // Reaching the end of the file also sets the fail state, so only bad() tells a real read error
    // from a normal end.
    if (in.bad()) {
        return fail("cannot read " + path.string());
    }
    return bytes;
}

// The bodies of the commands, run on the plugin's worker thread with paths
// that have already passed the scope.
Result<Json> path_exists(const fs::path& path) {
    std::error_code error;
    // When the status cannot be read, the error-code form returns false, so the page gets false
    // and not a rejection.
    return Json(fs::exists(path, error));
}

Result<Json> make_directory(const fs::path& path, bool recursive) {
    std::error_code error;
    if (recursive) {
        // An existing folder is no error here, and missing parents are created as well. The other
        // branch wants the folder to be new.
        fs::create_directories(path, error);
    } else if (!fs::create_directory(path, error) && !error) {
        // create_directory returns false without an error when the folder is already there; this
        // turns that case into a failure the page can see.
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error) {
        return fail("cannot create folder " + describe(error, path));
    }
    return Json(nullptr);
}

Result<Json> write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes,
                         bool append) {
    // Both modes create a missing file. Append keeps what is there and writes at the end;
    // otherwise the old contents are dropped on opening, so empty data leaves an empty file.
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out) {
        std::error_code error(errno, std::generic_category());
        return fail("cannot write " + describe(error, path));
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so an error such as a full disk may show only now. The state is
    // therefore tested after the close, not after the write.
    out.close();
    if (!out) {
        return fail("cannot write " + path.string());
    }
    return Json(nullptr);
}

Result<Json> remove_path(const fs::path& path, bool recursive) {
    std::error_code error;
    // symlink_status looks at the link itself. A link whose target is gone can still be removed,
    // and a link to a folder does not count as a folder below.
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) {
        return fail("cannot remove " +
                    describe(std::make_error_code(std::errc::no_such_file_or_directory), path));
    }
    if (recursive && fs::is_directory(status)) {
        fs::remove_all(path, error);
    } else {
        // Takes a file, a link or an empty folder. A folder with contents fails here unless
        // recursive was asked for.
        fs::remove(path, error);
    }
    if (error) {
        return fail("cannot remove " + describe(error, path));
    }
    return Json(nullptr);
}

Result<Json> list_folder(const fs::path& path) {
    std::error_code error;
    fs::directory_iterator entries(path, error);
    Json list = Json::array();
    // Stepping with an error code: the range-for's step throws when the
    // folder cannot be read further, out of the worker thread.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        std::error_code ignored;
        Json item = Json::object();
        item["name"] = entry.path().filename().string();
        // The first two tests follow links and the third does not, so a link to a folder has both
        // isDirectory and isSymlink set. A dangling link has only isSymlink, since a failed test
        // gives false.
        item["isDirectory"] = entry.is_directory(ignored);
        item["isFile"] = entry.is_regular_file(ignored);
        item["isSymlink"] = entry.is_symlink(ignored);
        list.push_back(std::move(item));
    }
    // An error part way through discards the entries gathered so far, so the page does not take a
    // partial list for a full one.
    if (error) {
        return fail("cannot read folder " + describe(error, path));
    }
    return list;
}

Result<Json> copy_into(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) {
        return fail("cannot copy " + from.string() + " to " + describe(error, to));
    }
    return Json(nullptr);
}

// The file-system bridge. Every path argument is resolved (dots taken out,
// links followed) and checked against the call's scope before anything
// touches the disk, and the command then acts on that resolved path, so
// that what was checked is what is used.
class FsPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "fs"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        auto app_data = app.app_data_dir();
        if (!app_data) {
            responder.reject(app_data.error());
            return;
        }
        const Json& args = call.args;
        // Turns a named argument into a path the command may use. It captures by reference, so it
        // may only be called inside invoke and not from a posted closure.
        auto checked = [&](const char* name, LastLink last = LastLink::follow) -> Result<fs::path> {
            auto path = text_argument(args, name);
            if (!path) {
                return fail(path.error());
            }
            auto resolved = scoped_path(call.scope, *app_data, *path, last);
            if (!resolved) {
                // The message repeats the path as the page wrote it; neither the resolved path nor
                // the reason for the refusal is passed on.
                return fail("path not allowed: " + *path);
            }
            return *resolved;
        };

        const std::string& command = call.command;
        if (command == "exists" || command == "read_file" || command == "read_text_file" ||
            command == "read_dir") {
            auto path = checked("path");
            if (!path) {
                responder.reject(path.error());
                return;
            }
            // The closure may run after invoke has returned, so it holds copies of the command and
            // path. The return type is spelled out because the branches return different types.
            post(responder, [command, path = *path]() -> Result<Json> {
                if (command == "exists") {
                    return path_exists(path);
                }
                if (command == "read_dir") {
                    return list_folder(path);
                }
                auto bytes = read_bytes(path);
                if (!bytes) {
                    return fail(bytes.error());
                }
                if (command == "read_text_file") {
                    return Json(std::string(bytes->begin(), bytes->end()));
                }
                return Json(to_base64(*bytes));
            });
        } else if (command == "mkdir") {
            auto path = checked("path");
            if (!path) {
                responder.reject(path.error());
                return;
            }
            post(responder, [path = *path, recursive = option(args, "recursive")] {
                return make_directory(path, recursive);
            });
        } else if (command == "write_file") {
            auto path = checked("path");
            if (!path) {
                responder.reject(path.error());
                return;
            }
            if (!args.contains("data")) {
                responder.reject("missing argument data");
                return;
            }
            // The data is decoded before posting, so bad input is rejected without the target file
            // being opened or truncated.
            auto bytes = file_data(args["data"]);
            if (!bytes) {
                responder.reject(bytes.error());
                return;
            }
            post(responder,
                 [path = *path, bytes = std::move(*bytes), append = option(args, "append")] {
                     return write_bytes(path, bytes, append);
                 });
        } else if (command == "remove") {
            // The last link is kept, unlike in the other commands, so that remove_path deletes the
            // link and not what it points to.
            auto path = checked("path", LastLink::keep);
            if (!path) {
                responder.reject(path.error());
                return;
            }
            post(responder, [path = *path, recursive = option(args, "recursive")] {
                return remove_path(path, recursive);
            });
        } else if (command == "copy_file") {
            auto from = checked("fromPath");
            auto to = checked("toPath");
            // Both paths must pass before anything is queued. If both fail, the error for fromPath
            // is the one reported.
            if (!from || !to) {
                responder.reject(!from ? from.error() : to.error());
                return;
            }
            post(responder, [from = *from, to = *to] { return copy_into(from, to); });
        } else {
            responder.reject("fs command " + command + " is not supported");
        }
    }

private:
    // One worker keeps the page's file operations in the order they were
    // sent and off the main loop.
    template <class Body>
    void post(const Responder& responder, Body body) {
        // The responder is copied into the closure because the answer is given on the worker,
        // after the caller's reference may have ended.
        m_worker.post([responder, body = std::move(body)]() mutable { responder.answer(body()); });
    }

    SerialWorker m_worker{"fs bridge"};
};

}  // namespace

// Each call makes a plugin with its own worker, so the order of operations holds within one plugin
// and not between two.
std::shared_ptr<Plugin> fs_plugin() {
    return std::make_shared<FsPlugin>();
}

}  // namespace shell
