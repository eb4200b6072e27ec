/*
 * Answers the page's questions about paths, mostly by working on the text alone: the files named
 * need not exist, and symbolic links are not followed. The plugin keeps no state; each call goes
 * through one function that picks the command, checks its arguments and returns either a value or
 * an error, which is handed to the responder at once. Joined, resolved and normalized paths share
 * one normal form, while the commands that take a path apart only strip trailing separators first.
 * The application supplies the data folder and the process its working directory.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

namespace fs = std::filesystem;

// The base folders the page may ask for, numbered as in the page's binding
// (`BaseDirectory` in ui/native/path.ts). Only the application-data folder
// is needed by the program.
enum class BaseDirectory { app_data = 1 };

// Lexical normal form without a trailing separator: "/a/b/../c/" -> "/a/c".
std::string normal_text(const fs::path& path) {
    if (path.empty()) {
        return ".";
    }
    std::string text = path.lexically_normal().string();
    // lexically_normal keeps a trailing separator, so "/a/c/" is still to be trimmed here. The
    // size test leaves the root "/" whole instead of emptying it.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text.empty() ? "." : text;
}

// Presence is tested before the value is read, because operator[] on a const Json must not be
// given a key that is absent.
Result<std::string> text_argument(const Json& args, const char* name) {
    if (!args.is_object() || !args.contains(name) || !args[name].is_string()) {
        return fail(std::string("missing or invalid argument ") + name);
    }
    return args[name].get<std::string>();
}

// One item that is not a text fails the whole list; an empty list is accepted.
Result<std::vector<std::string>> text_list(const Json& args, const char* name) {
    if (!args.is_object() || !args.contains(name) || !args[name].is_array()) {
        return fail(std::string("missing or invalid argument ") + name);
    }
    std::vector<std::string> texts;
    for (const auto& item : args[name]) {
        if (!item.is_string()) {
            return fail(std::string("invalid argument ") + name + ": expected texts");
        }
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// The last component, ignoring trailing separators: "/a/b.mp3/" -> "b.mp3".
std::string last_component(std::string text) {
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return fs::path(text).filename().string();
}

Result<Json> answer(AppHandle& app, const std::string& command, const Json& args) {
    if (command == "resolve_directory") {
        if (!args.contains("directory") || !args["directory"].is_number_integer()) {
            return fail("missing or invalid argument directory");
        }
        if (args["directory"].get<int>() != static_cast<int>(BaseDirectory::app_data)) {
            return fail("unknown base directory " + args["directory"].dump());
        }
        auto folder = app.app_data_dir();
        if (!folder) {
            return fail(folder.error());
        }
        fs::path result = *folder;
        if (args.contains("path") && args["path"].is_string()) {
            result /= args["path"].get<std::string>();
        }
        return Json(normal_text(result));
    }
    if (command == "join" || command == "resolve") {
        auto parts = text_list(args, "paths");
        if (!parts) {
            return fail(parts.error());
        }
        fs::path result;
        if (command == "resolve") {
            // An absolute part starts over, as it would in a shell's cd.
            std::error_code error;
            // From the working directory "/home/u", the parts "a" and "../b" build
            // "/home/u/a/../b", which normal_text reduces to "/home/u/b".
            result = fs::current_path(error);
            for (const auto& part : *parts) {
                result /= part;
            }
        } else {
            // Joining never lets a later absolute part replace the earlier
            // ones: join("/data", "/sounds") is "/data/sounds".
            std::string joined;
            for (const auto& part : *parts) {
                // Empty parts are skipped so that they add no separator: "" and "a" give the
                // relative "a", not "/a".
                if (part.empty()) {
                    continue;
                }
                if (!joined.empty() && joined.back() != '/') {
                    joined += '/';
                }
                joined += part;
            }
            result = joined;
        }
        return Json(normal_text(result));
    }
    // The remaining commands all work on one path, so it is checked once here. The commands above
    // take other arguments and have to be handled before this point.
    auto path = text_argument(args, "path");
    if (!path) {
        return fail(path.error());
    }
    if (command == "normalize") {
        return Json(normal_text(*path));
    }
    if (command == "is_absolute") {
        return Json(fs::path(*path).is_absolute());
    }
    if (command == "dirname") {
        std::string text = *path;
        // Without the trim, parent_path of "/a/b/" would be "/a/b" instead of "/a". A bare name
        // such as "b.mp3" has an empty parent and is answered with ".".
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        const auto parent = fs::path(text).parent_path();
        return Json(parent.empty() ? std::string(".") : parent.string());
    }
    if (command == "basename") {
        std::string name = last_component(*path);
        if (args.contains("ext") && args["ext"].is_string()) {
            const auto ext = args["ext"].get<std::string>();
            // The name must be longer than the ending, so "b.mp3" without ".mp3" becomes "b", but
            // a file called just ".mp3" keeps its name.
            if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) {
                name.resize(name.size() - ext.size());
            }
        }
        return Json(name);
    }
    if (command == "extname") {
        // Gives the last ending with its dot: "a.tar.gz" yields ".gz". A name whose only dot comes
        // first, such as ".profile", has none and yields an empty text.
        return Json(fs::path(last_component(*path)).extension().string());
    }
    return fail("unknown path command " + command);
}

class PathPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "path"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        responder.answer(answer(app, call.command, call.args));
    }
};

}  // namespace

std::shared_ptr<Plugin> path_plugin() {
    return std::make_shared<PathPlugin>();
}

}  // namespace shell
