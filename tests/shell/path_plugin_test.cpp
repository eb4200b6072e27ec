#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

class DataFolderApp : public shell::AppHandle {
public:
    explicit DataFolderApp(fs::path folder) : m_folder(std::move(folder)) {
        m_context.product_name = "Tavrel Zil";
        m_context.version = "2.1.0";
        m_context.identifier = "com.sodrin.zil";
    }
    shell::Result<void> emit(std::string_view /*event*/, const Json& /*payload*/) override {
        return {};
    }
    void exit(int /*code*/) override {}
    [[nodiscard]] shell::Result<fs::path> app_data_dir() const override { return m_folder; }
    shell::Window* window(std::string_view /*label*/) override { return nullptr; }
    [[nodiscard]] const shell::Context& context() const override { return m_context; }
    shell::StateRegistry& state() override { return m_state; }

private:
    fs::path m_folder;
    shell::Context m_context;
    shell::StateRegistry m_state;
};

// Both plugins answer at once on the calling thread.
shell::Result<Json> call(shell::Plugin& plugin, const std::string& command, Json args) {
    DataFolderApp app("/home/zil/.local/share/com.sodrin.zil");
    std::optional<shell::Result<Json>> answer;
    plugin.invoke(
        app,
        shell::PluginCall{.command = command, .args = std::move(args), .caller = {}, .scope = {}},
        shell::Responder([&](shell::Result<Json> r) { answer = std::move(r); }));
    return answer ? *answer : shell::fail("no answer");
}

TEST(PathPlugin, AnswersPathsOfTheDataFolder) {
    auto plugin = shell::path_plugin();
    struct Case {
        std::string command;
        Json args;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"resolve_directory", {{"directory", 1}}, "/home/zil/.local/share/com.sodrin.zil"},
        {"join",
         {{"paths", {"/home/zil/.local/share/com.sodrin.zil", "sounds/a.mp3"}}},
         "/home/zil/.local/share/com.sodrin.zil/sounds/a.mp3"},
        {"join", {{"paths", {"/data/", "/temp", "", "x.mp3"}}}, "/data/temp/x.mp3"},
        {"join", {{"paths", {"/data", "sounds", "..", "temp"}}}, "/data/temp"},
        {"join", {{"paths", Json::array()}}, "."},
        {"normalize", {{"path", "/a/./b/../c/"}}, "/a/c"},
        {"basename", {{"path", "/a/b/zil.mp3"}}, "zil.mp3"},
        {"basename", {{"path", "/a/b/zil.mp3"}, {"ext", ".mp3"}}, "zil"},
        {"basename", {{"path", "/a/b/"}}, "b"},
        {"dirname", {{"path", "/a/b/zil.mp3"}}, "/a/b"},
        {"dirname", {{"path", "zil.mp3"}}, "."},
        {"extname", {{"path", "/a/b/zil.mp3"}}, ".mp3"},
        {"extname", {{"path", "/a/b/zil"}}, ""},
        {"is_absolute", {{"path", "/a"}}, true},
        {"is_absolute", {{"path", "sounds/a.mp3"}}, false},
        {"resolve", {{"paths", {"/a", "b", "/c", "d"}}}, "/c/d"},
    };
    for (const auto& c : cases) {
        auto result = call(*plugin, c.command, c.args);
        ASSERT_TRUE(result) << c.command << " " << c.args.dump() << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.command << " " << c.args.dump();
    }
    EXPECT_FALSE(call(*plugin, "resolve_directory", {{"directory", 99}}));
    EXPECT_FALSE(call(*plugin, "join", {{"paths", {"/a", 3}}}));
    EXPECT_FALSE(call(*plugin, "basename", Json::object()));
}

TEST(AppPlugin, AnswersTheProgramsIdentity) {
    auto plugin = shell::app_plugin();
    EXPECT_EQ(call(*plugin, "name", {}), Json("Tavrel Zil"));
    EXPECT_EQ(call(*plugin, "version", {}), Json("2.1.0"));
    EXPECT_EQ(call(*plugin, "identifier", {}), Json("com.sodrin.zil"));
    EXPECT_EQ(call(*plugin, "shell_version", {}), Json("1.0.0"));
    EXPECT_EQ(call(*plugin, "bundle_type", {}), Json(nullptr));
    EXPECT_FALSE(call(*plugin, "quit", {}));
}

}  // namespace
