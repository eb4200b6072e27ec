#include <glib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/app.hpp"
#include "shell/arguments.hpp"
#include "shell/plugins.hpp"
#include "shell/scope.hpp"
#include "shell/serial_worker.hpp"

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

Result<std::vector<std::uint8_t>> file_data(const Arguments& args, const Json& data) {
    if (data.is_string()) {
        const auto& text = data.get_ref<const std::string&>();
        if (text.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n") !=
            std::string::npos) {
            return args.invalid("data", "invalid value: not base64 text");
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
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                value.get<std::int64_t>() > 255) {
                return args.wrong_type("data", value, "a byte");
            }
            bytes.push_back(static_cast<std::uint8_t>(value.get<std::int64_t>()));
        }
        return bytes;
    }
    return args.wrong_type("data", data, "base64 text or a sequence of bytes");
}

// A flag of the call's "options" object; options that are not an object
// leave every flag off.
Result<bool> option(const PluginCall& call, std::string_view name) {
    const Json* options = Arguments(call.command, call.args).find("options");
    if (options == nullptr || !options->is_object()) {
        return false;
    }
    return TRY(Arguments(call.command, *options).optional_flag(name)).value_or(false);
}

std::string describe(const std::error_code& error, const fs::path& path) {
    return error.message() + ": " + path.string();
}

Result<std::vector<std::uint8_t>> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const std::error_code error(errno, std::generic_category());
        return fail("cannot read " + describe(error, path));
    }
    // Read through the stream, not its buffer: a read error (a folder opens
    // like a file and fails on the first read) then sets the stream's state
    // instead of throwing out of the worker thread.
    std::vector<std::uint8_t> bytes;
    std::array<char, 65536> chunk;
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + in.gcount());
    }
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
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out) {
        const std::error_code error(errno, std::generic_category());
        return fail("cannot write " + describe(error, path));
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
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

// The one path argument of a call, resolved and checked against the call's
// scope.
Result<fs::path> checked_path(AppHandle& app, const PluginCall& call, std::string_view name,
                              LastLink last = LastLink::follow) {
    const fs::path app_data = TRY(app.app_data_dir());
    const std::string path = TRY(Arguments(call.command, call.args).text(name));
    auto resolved = scoped_path(call.scope, app_data, path, last);
    if (!resolved) {
        return fail("path not allowed: " + path);
    }
    return *resolved;
}

Result<Json> read_file(const fs::path& path) {
    return Json(to_base64(TRY(read_bytes(path))));
}

Result<Json> read_text_file(const fs::path& path) {
    const auto bytes = TRY(read_bytes(path));
    return Json(std::string(bytes.begin(), bytes.end()));
}

// What a command does on the worker once its arguments are read.
using Work = std::function<Result<Json>()>;

template <Result<Json> (*Body)(const fs::path&)>
Result<Work> on_path(AppHandle& app, const PluginCall& call) {
    const fs::path path = TRY(checked_path(app, call, "path"));
    return Work([path] { return Body(path); });
}

Result<Work> mkdir_work(AppHandle& app, const PluginCall& call) {
    const fs::path path = TRY(checked_path(app, call, "path"));
    const bool recursive = TRY(option(call, "recursive"));
    return Work([path, recursive] { return make_directory(path, recursive); });
}

Result<Work> write_file_work(AppHandle& app, const PluginCall& call) {
    const fs::path path = TRY(checked_path(app, call, "path"));
    const Arguments args(call.command, call.args);
    const Json* data = args.find("data");
    if (data == nullptr) {
        return args.missing("data");
    }
    auto bytes = TRY(file_data(args, *data));
    const bool append = TRY(option(call, "append"));
    return Work(
        [path, bytes = std::move(bytes), append] { return write_bytes(path, bytes, append); });
}

Result<Work> remove_work(AppHandle& app, const PluginCall& call) {
    const fs::path path = TRY(checked_path(app, call, "path", LastLink::keep));
    const bool recursive = TRY(option(call, "recursive"));
    return Work([path, recursive] { return remove_path(path, recursive); });
}

Result<Work> copy_file_work(AppHandle& app, const PluginCall& call) {
    const fs::path from = TRY(checked_path(app, call, "fromPath"));
    const fs::path to = TRY(checked_path(app, call, "toPath"));
    return Work([from, to] { return copy_into(from, to); });
}

// The file-system bridge. Every path argument is resolved (dots taken out,
// links followed) and checked against the call's scope before anything
// touches the disk, and the command then acts on that resolved path, so
// that what was checked is what is used. The arguments are read on the main
// loop; the disk work runs on the bridge's worker.
class FsPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "fs"; }

    Result<void> initialize(AppHandle& app) override {
        m_worker.set_failure_text(app.context().messages.task_failed);
        return {};
    }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        m_commands.run(app, call, responder);
    }

private:
    using Prepare = Result<Work> (*)(AppHandle&, const PluginCall&);

    // One worker keeps the page's file operations in the order they were
    // sent and off the main loop.
    PluginCommand on_worker(Prepare prepare) {
        return [this, prepare](AppHandle& app, const PluginCall& call, const Responder& responder) {
            auto work = prepare(app, call);
            if (!work) {
                responder.reject(work.error());
                return;
            }
            m_worker.post([responder, work = std::move(*work)] { responder.answer_from(work); });
        };
    }

    SerialWorker m_worker{"fs bridge"};
    const CommandTable m_commands{"fs",
                                  {
                                      {"exists", on_worker(on_path<path_exists>)},
                                      {"read_file", on_worker(on_path<read_file>)},
                                      {"read_text_file", on_worker(on_path<read_text_file>)},
                                      {"read_dir", on_worker(on_path<list_folder>)},
                                      {"mkdir", on_worker(mkdir_work)},
                                      {"write_file", on_worker(write_file_work)},
                                      {"remove", on_worker(remove_work)},
                                      {"copy_file", on_worker(copy_file_work)},
                                  }};
};

}  // namespace

// Each call makes a plugin with its own worker, so the order of operations holds within one plugin
// and not between two.
std::shared_ptr<Plugin> fs_plugin() {
    return std::make_shared<FsPlugin>();
}

}  // namespace shell
