// The file dialog's filters, which are built without a display; showing the
// dialogs is covered end to end.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "shell/plugins.hpp"

namespace shell::dialog_detail {
std::vector<std::string> extension_patterns(const std::vector<std::string>& extensions);
}

namespace {

using shell::dialog_detail::extension_patterns;

// The toolkit matches the patterns with its own glob matcher, which knows
// bracket classes (GLib's simpler matcher does not), so names are checked
// against a real file filter.
bool accepts(const std::vector<std::string>& patterns, const char* name) {
    GtkFileFilter* filter = gtk_file_filter_new();
    g_object_ref_sink(filter);
    for (const auto& pattern : patterns) {
        gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    const bool accepted = gtk_file_filter_filter(filter, &info) != FALSE;
    g_object_unref(filter);
    return accepted;
}

TEST(DialogFilters, AudioExtensionsMatchInEveryLetterCase) {
    const auto patterns = extension_patterns({"mp3", "wav", "ogg"});
    EXPECT_EQ(patterns, (std::vector<std::string>{"*.[mM][pP]3", "*.[wW][aA][vV]", "*.[oO][gG][gG]"}));
}

TEST(DialogFilters, TheToolkitFilterAcceptsTheNamesItShould) {
    const auto patterns = extension_patterns({"mp3", ".wav", "ogg"});
    struct Case {
        const char* name;
        bool accepted;
    };
    for (const Case& each : {Case{"zil.mp3", true}, Case{"ZIL.MP3", true}, Case{"Marş.Mp3", true},
                             Case{"teneffüs.wav", true}, Case{"a.OGG", true}, Case{"notes.txt", false},
                             Case{"mp3", false}, Case{"song.mp3.part", false}, Case{"x.mp4", false}}) {
        EXPECT_EQ(accepts(patterns, each.name), each.accepted) << each.name;
    }
}

TEST(DialogFilters, StarAndEmptyListsStandForEveryFile) {
    EXPECT_EQ(extension_patterns({"*"}), std::vector<std::string>{"*"});
    EXPECT_EQ(extension_patterns({}), std::vector<std::string>{"*"});
    EXPECT_EQ(extension_patterns({"", "."}), std::vector<std::string>{"*"});
    // Pattern characters in an extension match only themselves.
    const auto odd = extension_patterns({"a?b", "tar.gz"});
    EXPECT_EQ(odd[0], "*.[aA][?][bB]");
    EXPECT_TRUE(accepts(odd, "x.a?b"));
    EXPECT_FALSE(accepts(odd, "x.axb"));
    EXPECT_EQ(odd[1], "*.[tT][aA][rR].[gG][zZ]");
}

TEST(DialogCommands, WithoutADisplayTheCallFailsInsteadOfWaiting) {
    if (gdk_display_get_default() != nullptr) {
        GTEST_SKIP() << "a display is open; the dialog would be shown";
    }
    tz_test::FakeApp app;
    auto plugin = shell::dialog_plugin();
    ASSERT_NE(plugin, nullptr);
    std::optional<shell::Result<shell::Json>> answer;
    shell::Responder responder([&answer](shell::Result<shell::Json> result) { answer = std::move(result); });
    plugin->invoke(app, {"open", {{"options", {{"multiple", true}}}}, {"main", "app://localhost", true}, {}},
                   responder);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

}  // namespace
