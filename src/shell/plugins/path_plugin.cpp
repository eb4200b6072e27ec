#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/arguments.hpp"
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

// The last component, ignoring trailing separators: "/a/b.mp3/" -> "b.mp3".
std::string last_component(std::string text) {
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return fs::path(text).filename().string();
}

// The application-data folder, or a path inside it.
Result<Json> resolve_directory(AppHandle& app, const PluginCall& call) {
    const Arguments args(call.command, call.args);
    const std::uint64_t directory = TRY(args.whole_number("directory"));
    if (directory != static_cast<std::uint64_t>(BaseDirectory::app_data)) {
        return fail("unknown base directory " + std::to_string(directory));
    }
    fs::path result = TRY(app.app_data_dir());
    if (const auto* path = args.find("path"); path != nullptr && path->is_string()) {
        result /= path->get<std::string>();
    }
    return Json(normal_text(result));
}

// An absolute part starts over, as it would in a shell's cd.
Result<Json> resolve(AppHandle& /*app*/, const PluginCall& call) {
    const auto parts = TRY(Arguments(call.command, call.args).texts("paths"));
    std::error_code error;
    fs::path result = fs::current_path(error);
    for (const auto& part : parts) {
        result /= part;
    }
    return Json(normal_text(result));
}

// Joining never lets a later absolute part replace the earlier ones:
// join("/data", "/sounds") is "/data/sounds".
Result<Json> join(AppHandle& /*app*/, const PluginCall& call) {
    const auto parts = TRY(Arguments(call.command, call.args).texts("paths"));
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!joined.empty() && joined.back() != '/') {
            joined += '/';
        }
        joined += part;
    }
    return Json(normal_text(joined));
}

// A command on the one text argument "path".
template <Json (*Body)(const std::string& path, const Arguments& args)>
Result<Json> on_path(AppHandle& /*app*/, const PluginCall& call) {
    const Arguments args(call.command, call.args);
    return Body(TRY(args.text("path")), args);
}

Json normalize(const std::string& path, const Arguments& /*args*/) {
    return Json(normal_text(path));
}

Json is_absolute(const std::string& path, const Arguments& /*args*/) {
    return Json(fs::path(path).is_absolute());
}

Json dirname(const std::string& path, const Arguments& /*args*/) {
    std::string text = path;
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    const auto parent = fs::path(text).parent_path();
    return Json(parent.empty() ? std::string(".") : parent.string());
}

Json basename(const std::string& path, const Arguments& args) {
    std::string name = last_component(path);
    const std::string ext = args.text_or("ext", {});
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) {
        name.resize(name.size() - ext.size());
    }
    return Json(name);
}

Json extname(const std::string& path, const Arguments& /*args*/) {
    return Json(fs::path(last_component(path)).extension().string());
}

class PathPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "path"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        m_commands.run(app, call, responder);
    }

private:
    const CommandTable m_commands{"path",
                                  {
                                      {"resolve_directory", immediate(resolve_directory)},
                                      {"resolve", immediate(resolve)},
                                      {"join", immediate(join)},
                                      {"normalize", immediate(on_path<normalize>)},
                                      {"is_absolute", immediate(on_path<is_absolute>)},
                                      {"dirname", immediate(on_path<dirname>)},
                                      {"basename", immediate(on_path<basename>)},
                                      {"extname", immediate(on_path<extname>)},
                                  }};
};

}  // namespace

std::shared_ptr<Plugin> path_plugin() {
    return std::make_shared<PathPlugin>();
}

}  // namespace shell
