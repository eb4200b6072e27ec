/*
 * Sends commands to the file plugin against a real temporary folder and checks both the JSON
 * answers and what is left on disk. The fixture lays out an application-data folder and a sibling
 * folder outside the allowed scope. Each command goes to the plugin with a responder that fills a
 * promise, and the test blocks on the matching future. Steps that have to succeed go through a
 * helper that records a failure and hands back the bare value, while expected refusals look at the
 * raw result and its error text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

std::string slurp(const fs::path& path) {
    // Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty
    // string, so a comparison with non-empty contents also shows that the file exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FsPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        m_temp = std::make_unique<tz_test::TempDir>();
        m_root = m_temp->path();
        m_data = m_root / "com.sodrin.zil";
        fs::create_directories(m_data / "sounds");
        fs::create_directories(m_root / "outside");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before any command can look at it.
        std::ofstream(m_root / "outside" / "keep.txt") << "keep";
        m_app = std::make_unique<tz_test::FakeApp>();
        // The scope used by call() is written with $APPDATA, so the fake app needs this folder
        // before the first command.
        m_app->set_app_data_dir(m_data);
        m_plugin = shell::fs_plugin();
        ASSERT_NE(m_plugin, nullptr);
    }
    void TearDown() override {
        m_plugin.reset();
        m_temp.reset();
    }

    shell::Result<Json> call(const std::string& command, Json args) {
        // The responder shares ownership of the promise, so an answer that comes after the time
        // limit still has a place to go although call() has returned.
        auto answer = std::make_shared<std::promise<shell::Result<Json>>>();
        auto future = answer->get_future();
        // The scope the capability table gives the application-data commands.
        const shell::PluginCall call{.command = command,
                                     .args = std::move(args),
                                     .caller = {},
                                     .scope = {.allow = {"$APPDATA/**"}, .deny = {}}};
        m_plugin->invoke(*m_app, call, shell::Responder([answer](shell::Result<Json> result) {
            answer->set_value(std::move(result));
        }));
        // An answer given inside invoke makes the future ready at once. A lost one becomes an
        // error result after 10 s instead of a test that hangs.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return shell::fail("no answer within 10 s");
        }
        return future.get();
    }

    // Uses EXPECT because ASSERT cannot return from a function with a value. After a failure it
    // gives back a null Json, so the test goes on and a comparison with that value fails as well.
    Json ok(const std::string& command, Json args) {
        auto result = call(command, std::move(args));
        EXPECT_TRUE(result) << command << ": " << (result ? "" : result.error());
        return result ? *result : Json();
    }

    fs::path m_root;
    fs::path m_data;
    std::unique_ptr<tz_test::TempDir> m_temp;
    std::unique_ptr<tz_test::FakeApp> m_app;
    std::shared_ptr<shell::Plugin> m_plugin;
};

TEST_F(FsPlugin, FallbackImportRoundTrip) {
    const fs::path temp = m_data / "temp";
    // A missing path inside the scope is a successful answer of false; a refusal would be an error
    // and would be recorded by ok().
    EXPECT_EQ(ok("exists", {{"path", temp.string()}}), Json(false));
    ok("mkdir", {{"path", temp.string()}, {"options", {{"recursive", true}}}});
    EXPECT_EQ(ok("exists", {{"path", temp.string()}}), Json(true));

    const fs::path copy = temp / "1700000000000_zil.mp3";
    // "ID3\0\xff" as base64, bytes that are not text.
    ok("write_file", {{"path", copy.string()}, {"data", "SUQzAP8="}});
    // The length 5 is needed because the literal holds a zero byte; without it the string would
    // end after "ID3".
    EXPECT_EQ(slurp(copy), std::string("ID3\0\xff", 5));
    EXPECT_EQ(ok("read_file", {{"path", copy.string()}}), Json("SUQzAP8="));

    // The same bytes given as a list of numbers.
    ok("write_file", {{"path", copy.string()}, {"data", Json::array({73, 68, 51, 0, 255})}});
    // Still 5 bytes: the second write replaced the contents. Appending would have left 10.
    EXPECT_EQ(slurp(copy), std::string("ID3\0\xff", 5));

    ok("copy_file",
       {{"fromPath", copy.string()}, {"toPath", (m_data / "sounds" / "a.mp3").string()}});
    EXPECT_EQ(slurp(m_data / "sounds" / "a.mp3"), std::string("ID3\0\xff", 5));

    // The copy went to the sounds folder, so this folder holds one entry and the comparison does
    // not depend on listing order.
    const Json listing = ok("read_dir", {{"path", temp.string()}});
    EXPECT_EQ(
        listing,
        Json::parse(
            R"([{"name":"1700000000000_zil.mp3","isDirectory":false,"isFile":true,"isSymlink":false}])"));

    ok("remove", {{"path", copy.string()}});
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(FsPlugin, FolderCommandsHonourTheirOptions) {
    // Neither "a" nor "a/b" exists yet, so creating the deeper one needs its parent made first.
    const fs::path deep = m_data / "a" / "b";
    EXPECT_FALSE(call("mkdir", {{"path", deep.string()}}));  // no parents without recursive
    ok("mkdir", {{"path", deep.string()}, {"options", {{"recursive", true}}}});
    ok("mkdir", {{"path", deep.string()}, {"options", {{"recursive", true}}}});  // already there
    EXPECT_FALSE(call("mkdir", {{"path", deep.string()}}));                      // exists
    std::ofstream(deep / "f") << "x";

    EXPECT_FALSE(call("remove", {{"path", (m_data / "a").string()}}));  // not empty
    // The refused removal must not have deleted part of the tree before it failed.
    EXPECT_TRUE(fs::exists(deep / "f"));
    ok("remove", {{"path", (m_data / "a").string()}, {"options", {{"recursive", true}}}});
    EXPECT_FALSE(fs::exists(m_data / "a"));
    EXPECT_FALSE(call("remove", {{"path", (m_data / "a").string()}}));  // gone
    EXPECT_FALSE(call("read_file", {{"path", (m_data / "missing").string()}}));
    const auto missing_folder = call("read_dir", {{"path", (m_data / "missing").string()}});
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(missing_folder.error().starts_with("cannot read folder")) << missing_folder.error();
    // A folder opens like a file and fails on its first read.
    for (const char* command : {"read_file", "read_text_file"}) {
        // The data folder itself is within the scope, so the error has to come from the read and
        // not from the path check.
        const auto folder = call(command, {{"path", m_data.string()}});
        ASSERT_FALSE(folder) << command;
        EXPECT_TRUE(folder.error().starts_with("cannot read")) << folder.error();
    }
}

TEST_F(FsPlugin, PathsOutsideTheFolderNeverReachTheDisk) {
    const fs::path outside = m_root / "outside";
    // A path through this link begins with the data folder as text but ends outside it, so
    // comparing the text alone would let it through.
    fs::create_directory_symlink(outside, m_data / "link");
    struct Case {
        std::string command;
        Json args;
    };
    // The paths leave the folder directly, by "..", or through the link; for example
    // sounds/../../new.txt ends up beside the data folder. In the second copy the source does not
    // exist, yet the error must still be about the path, so the target is judged before a missing
    // source is reported.
    const std::vector<Case> cases = {
        {"exists", {{"path", (outside / "keep.txt").string()}}},
        {"read_file", {{"path", (m_data / ".." / "outside" / "keep.txt").string()}}},
        {"read_file", {{"path", (m_data / "link" / "keep.txt").string()}}},
        {"write_file", {{"path", (m_data / "link" / "new.txt").string()}, {"data", "eA=="}}},
        {"write_file",
         {{"path", (m_data / "sounds" / ".." / ".." / "new.txt").string()}, {"data", "eA=="}}},
        {"mkdir", {{"path", (outside / "made").string()}, {"options", {{"recursive", true}}}}},
        {"remove", {{"path", (m_data / "link" / "keep.txt").string()}}},
        {"remove", {{"path", outside.string()}, {"options", {{"recursive", true}}}}},
        {"read_dir", {{"path", (m_data / "link").string()}}},
        {"copy_file",
         {{"fromPath", (outside / "keep.txt").string()}, {"toPath", (m_data / "x").string()}}},
        {"copy_file",
         {{"fromPath", (m_data / "x").string()}, {"toPath", (outside / "x").string()}}},
        {"exists", {{"path", "sounds/relative.mp3"}}},
        {"exists", Json::object()},
    };
    for (const auto& c : cases) {
        auto result = call(c.command, c.args);
        ASSERT_FALSE(result) << c.command << " " << c.args.dump();
        // The second wording belongs to the last case, which sends no path at all.
        EXPECT_TRUE(result.error().starts_with("path not allowed") ||
                    result.error().starts_with("command " + c.command + " missing required key"))
            << result.error();
    }
    // An error answer alone does not show that nothing happened, so the disk is checked for each
    // file or folder a command could have changed or made.
    EXPECT_EQ(slurp(outside / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(m_root / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "made"));
    EXPECT_FALSE(fs::exists(m_data / "x"));

    // Removing the link itself is inside the folder and leaves its target.
    ok("remove", {{"path", (m_data / "link").string()}});
    EXPECT_FALSE(fs::is_symlink(m_data / "link"));
    EXPECT_EQ(slurp(outside / "keep.txt"), "keep");
}

TEST_F(FsPlugin, CommandsWithoutAPathScopeAreRefused) {
    std::ofstream(m_data / "sounds" / "t.txt") << "text";
    // Built by hand because call() fills in the data-folder scope, and this command has to arrive
    // with an empty one.
    auto answer = std::make_shared<std::promise<shell::Result<Json>>>();
    const shell::PluginCall read_text{.command = "read_text_file",
                                      .args = {{"path", (m_data / "sounds" / "t.txt").string()}},
                                      .caller = {},
                                      .scope = {}};
    m_plugin->invoke(*m_app, read_text, shell::Responder([answer](shell::Result<Json> r) {
        answer->set_value(std::move(r));
    }));
    auto result = answer->get_future().get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("path not allowed")) << result.error();
    // This one goes through call() and so carries the data-folder scope; it has to fail all the
    // same.
    EXPECT_FALSE(call("rename", {{"path", (m_data / "sounds" / "t.txt").string()}}));
}

}  // namespace
